// A platform header that reaches the kit through the include path in angle brackets: the layering check
// must report it.
#pragma once

#include <orbelan/Core/SDKVersion.h>
