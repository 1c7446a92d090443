// Declarations as a host would see them, for the check that the library exports every function its headers
// declare: one function the library exports, one it lacks (a friend takes no export mark from its class), and
// what a host compiles itself or may not call, which needs no symbol.
#pragma once

#include <string>

namespace orbelan {

const std::string& sdkVersion();

class Hidden {
public:
    Hidden() = default;
    Hidden(const Hidden&) = delete;
    virtual ~Hidden() = default;
    virtual void pure() = 0;
    bool inlineMember() const { return true; }
    template <class T>
    void templateMember(T);

    friend bool operator==(const Hidden& a, const Hidden& b);
};

inline bool inlineFunction() { return true; }
constexpr int constexprFunction() { return 1; }

template <class T>
struct Box {
    void put(T);
};

namespace detail {
void internal();
}  // namespace detail

namespace {
void unnamed();
}  // namespace

}  // namespace orbelan
