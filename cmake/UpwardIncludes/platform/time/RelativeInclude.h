// A platform header that reaches the kit by a path relative to itself: the layering check must report it.
#pragma once

#include "../../src/orbelan/Core/SDKVersion.h"
