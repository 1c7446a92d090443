#pragma once

// Every C++ header of the kit includes this first. The headers are C++20: an older standard gets one error here
// that says so, and each header leaves its body out under it, so that nothing deeper inside adds errors of its
// own. C hosts include orbelan.h, which is C99.
#if !defined(__cplusplus) || __cplusplus < 202002L
#error "The OrbelanUniversalSDK C++ headers need C++20 or later: compile with -std=c++20; C hosts include orbelan.h"
#define ORBELAN_CPP20 0
#else
#define ORBELAN_CPP20 1
#endif
