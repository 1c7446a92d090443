/*
 * Fills an app object from the main bundle, leaving id, domain, store address and publisher unset.
 */
#include "orbelan/Models/OpenRTB/ApplicationInfo.h"

#include "orbelan/Models/OpenRTB/BundleInfo.h"
#include "platform/foundation/Bundle.h"

namespace orbelan {

ApplicationInfo ApplicationInfo::build() {
    ApplicationInfo app;
    app.name = bundleName(platform::Bundle::main());
    app.bundle = platform::Bundle::main().bundleIdentifier();
    app.version = shortVersionString(platform::Bundle::main());
    // Engages the optional, which would otherwise hold no extension.
    app.ext = Extension{};
    return app;
}

}  // namespace orbelan
