// Declarations as a host would see them, for the check that every function the headers offer a host takes and
// gives what it can make: functions that take or give a class the headers only declare, wherever the type names
// it, and what a host may call or never reaches.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orbelan {

class Internal;
struct Defined {};
enum class Kind { one };

namespace platform {
class Control;
struct Frame {};
}  // namespace platform

template <class T>
struct Whole {
    T value;
};
template <class T>
class Undefined;
// Defined for function types only, as a callable's wrapper may be.
template <class Signature>
class Callback;
template <class R, class... Arguments>
class Callback<R(Arguments...)> {};

// An alias holds what it names: using it names that.
using InternalHandle = std::shared_ptr<Internal>;
template <class T>
using Completion = std::function<void(T, const Internal&)>;
using DefinedList = std::vector<Defined>;

class Base {
public:
    using Action = std::function<void(platform::Control&)>;
};

class Offered : public Base {
public:
    // Not callable: no host can make an Internal, nor use one it gets.
    static void take(const Internal& internal);
    Internal give();
    void pointer(Internal* internal);
    const Internal* constPointer() const;
    // ... nor when a template argument holds it, however deep, or a std::function's signature.
    std::shared_ptr<platform::Control> shared() const;
    void shared(const std::shared_ptr<platform::Control>& control);
    std::optional<Internal> optional();
    void nested(std::vector<std::map<int, std::shared_ptr<Internal>>> nested);
    void handler(std::function<void(std::unique_ptr<Internal>)> handler);
    Whole<Undefined<int>> undefinedTemplate();
    // ... nor behind an alias, an alias template or an alias a base class holds.
    InternalHandle handle();
    void completion(Completion<int> completion);
    void action(std::optional<Action> action);

    // Callable: the others are whole, and so is a class in its own members.
    static std::shared_ptr<Offered> make();
    Defined whole(Defined defined, Kind kind, const DefinedList& list);
    std::optional<std::function<void(Whole<Defined>, platform::Frame*)>> wholeInside() const;
    void callback(Callback<void(Defined)> callback);
    template <class T>
    void templated(const Internal& internal, T);

protected:
    // Callable from a host's class derived from this one.
    void derived(Defined defined);

private:
    friend class Kit;
    static void kitOnly(Internal internal);
    std::shared_ptr<Internal> kitShared();
    struct Hidden {
        void inside(Internal internal);
    };
};

namespace detail {
void internal(Internal internal);
}  // namespace detail

}  // namespace orbelan
