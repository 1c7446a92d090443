/*
 * Both functions copy the name into a string first, because a string_view need not end in the zero
 * byte that pthread_setname_np expects.
 */
#include "platform/thread/ThreadName.h"

#include <pthread.h>

#include <string>

namespace orbelan::platform {

void setThreadName(std::thread& thread, std::string_view name) {
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(thread.native_handle(), cut.c_str());
}

void setCurrentThreadName(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace orbelan::platform
