#pragma once

#include <optional>
#include <string>

#include "orbelan/Models/OpenRTB/Publisher.h"
#include "orbelan/Models/OpenRTB/SDKSource.h"

namespace orbelan {

/// The OpenRTB 2.5 app object of a bid request, with the kit's own extension naming the kit.
struct ApplicationInfo {
    /// The kit's app extension.
    struct Extension {
        /// The kit that built the request ("orbelan"); required on decoding.
        SDKSource sdkSource;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("orbelan", sdkSource);
        }
    };

    /// Builds the app object from the host app's main bundle, looked up afresh on every call:
    /// name, identifier and short version from the bundle, the kit's extension always present.
    static ApplicationInfo build();

    /// Exchange-specific app id.
    std::optional<std::string> id;
    /// App name; fixed.
    std::optional<std::string> name;
    /// Bundle identifier of the app; fixed.
    std::optional<std::string> bundle;
    /// Domain of the app.
    std::optional<std::string> domain;
    /// App store address ("storeurl").
    std::optional<std::string> storeURL;
    /// App version ("ver"); fixed.
    std::optional<std::string> version;
    /// Publisher of the app.
    std::optional<Publisher> publisher;
    /// The kit's app extension; fixed.
    std::optional<Extension> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("name", name);
        c("bundle", bundle);
        c("domain", domain);
        c("storeurl", storeURL);
        c("ver", version);
        c("publisher", publisher);
        c("ext", ext);
    }
};

}  // namespace orbelan
