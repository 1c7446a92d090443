#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <type_traits>
#include <utility>

namespace orbelan::platform {

template <class Signature>
class FunctionRef;

/// A non-owning reference to something callable, for callbacks that run before the call that takes
/// them returns: no allocation, one indirect call. The callable must outlive the reference.
template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
        FunctionRef(F&& callable)
    noexcept  // NOLINT: converts like a function pointer
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
