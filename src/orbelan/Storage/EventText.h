#pragma once

#include <string>

#include "orbelan/Analytics/Events/RawEvent.h"
#include "orbelan/Core/AnyError.h"
#include "platform/Expected.h"

namespace orbelan {

/// The compact JSON text of an event as a batch file stores it; an error for a value that cannot be
/// written as JSON (such as an event type other than the five kinds).
platform::Expected<std::string, AnyError> eventText(const RawEvent& event);

}  // namespace orbelan
