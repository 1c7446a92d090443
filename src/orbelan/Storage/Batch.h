#pragma once

#include <optional>
#include <string>

#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Storage/BatchEventType.h"

namespace orbelan {

/// One bid metric of an ad auction with the app and device context it was recorded in; written
/// only, as JSON.
struct Batch {
    /// The app, device, language, screen and time zone of the recording process, and the payload.
    struct Context {
        /// The host app.
        struct App {
            std::string build;
            std::string name;
            std::string namespace_;
            std::string version;

            /// Lists the coding keys for the JSON coder.
            template <class C>
            void code(C& c) {
                c("build", build);
                c("name", name);
                c("namespace", namespace_);
                c("version", version);
            }
        };
        /// The device.
        struct Device {
            std::string id;
            std::string manufacturer;
            std::string model;
            std::string name;
            std::string type;

            /// Lists the coding keys for the JSON coder.
            template <class C>
            void code(C& c) {
                c("id", id);
                c("manufacturer", manufacturer);
                c("model", model);
                c("name", name);
                c("type", type);
            }
        };
        /// The main screen's size in points, as decimal texts ("390.0").
        struct Screen {
            std::string width;
            std::string height;

            /// Lists the coding keys for the JSON coder.
            template <class C>
            void code(C& c) {
                c("width", width);
                c("height", height);
            }
        };

        App app;
        Device device;
        std::string locale;
        Screen screen;
        std::string timezone;
        /// The record's payload; written only when present.
        std::optional<AdData> adData;

        /// A context of the running app and device, without payload; missing facts read "unknown".
        static Context current();

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("app", app);
            c("device", device);
            c("locale", locale);
            c("screen", screen);
            c("timezone", timezone);
            if constexpr (C::isEncoding) c("adData", adData);
        }
    };

    std::string anonymousId;
    BatchType name = BatchType::bidRequest;
    std::string requestId;
    /// Creation time, local, "yyyy-MM-dd HH:mm:ss".
    std::string timestamp;
    BatchEventType type = BatchEventType::track;
    std::string writeKey;
    Context context;

    /// Sets the payload from a metric's name and value when the value is the case the name calls
    /// for; otherwise leaves the record as it is.
    void setAdData(BatchType metric, const std::optional<AdData>& data);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("anonymousId", anonymousId);
        c("name", name);
        c("requestId", requestId);
        c("timestamp", timestamp);
        c("type", type);
        c("writeKey", writeKey);
        c("context", context);
    }
};

}  // namespace orbelan
