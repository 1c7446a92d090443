#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// The log kinds are declared in Core, so that the internal log below the analytics engine can name them.
#include "orbelan/Core/LogFilterKind.h"

#endif  // ORBELAN_CPP20
