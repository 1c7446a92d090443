/*
 * Fills in a bid-metric record's context and payload. Context::current() reads the app, device,
 * language, screen and time zone once into plain values, so later changes do not reach a context
 * already made. It leaves the payload empty; setAdData puts that in afterwards, record by record.
 */
#include "orbelan/Storage/Batch.h"

#include <charconv>

#include "orbelan/Models/OpenRTB/BundleInfo.h"
#include "platform/device/DeviceInfo.h"
#include "platform/device/Screen.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Locale.h"
#include "platform/time/TimeZone.h"

namespace orbelan {
namespace {

const char* const kUnknown = "unknown";

// Shortest text that reads back as the same double, always with a fractional part (390 -> "390.0").
std::string decimalText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Exponent forms, inf and nan already hold one of these characters and stay as they are: 1e+22
    // must not become "1e+22.0".
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

void Batch::setAdData(BatchType metric, const std::optional<AdData>& data) {
    if (auto payload = AdData::select(metric, data)) context.adData = std::move(payload);
}

Batch::Context Batch::Context::current() {
    const platform::Bundle bundle = platform::Bundle::main();
    Context context;
    context.app.build = shortVersionString(bundle).value_or(kUnknown);
    context.app.name = bundleName(bundle).value_or(kUnknown);
    context.app.namespace_ = bundle.bundleIdentifier().value_or(kUnknown);
    context.app.version = bundleVersion(bundle).value_or(kUnknown);
    // The platform has no per-vendor device identifier.
    context.device.id = kUnknown;
    context.device.manufacturer = "Apple";
    context.device.model = platform::DeviceInfo::model();
    context.device.name = platform::DeviceInfo::name();
    context.device.type = platform::DeviceInfo::systemName();
    auto languages = platform::Locale::preferredLanguages();
    // Unlike the app's facts, a missing language falls back to a real language tag rather than
    // kUnknown; otherwise the first preferred one is taken.
    context.locale = languages.empty() ? "en-US" : languages.front();
    auto bounds = platform::Screen::bounds();
    context.screen.width = decimalText(bounds.width);
    context.screen.height = decimalText(bounds.height);
    context.timezone = platform::TimeZone::currentIdentifier();
    return context;
}

}  // namespace orbelan
