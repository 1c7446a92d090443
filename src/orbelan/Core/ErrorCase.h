#pragma once

#include <string>

#include "orbelan/Core/OrbelanSDKError.h"

namespace orbelan {

/// An error's case with its values, such as generalError(reason: coreError("x")): what identifies it
/// (a failed status's code and decoded message), never a response's headers or raw body.
std::string caseDescription(const OrbelanSDKError& error);

}  // namespace orbelan
