#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

/// Marks a class or function as part of the kit's public interface. The shared library is built with
/// hidden visibility, so only what carries this mark is exported from it; internal static builds of the
/// same objects ignore the mark.
#define ORBELAN_EXPORT __attribute__((visibility("default")))

#endif  // ORBELAN_CPP20
