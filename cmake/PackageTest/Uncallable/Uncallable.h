// Declarations as a host would see them, for the check that every function the headers offer a host takes and
// gives what it can make: two that take or give a class the headers only declare, and what a host may call or
// never reaches.
#pragma once

#include <memory>

namespace orbelan {

class Internal;
struct Defined {};
enum class Kind { one };

class Offered {
public:
    // Not callable: no host can make an Internal, nor receive one.
    static void take(const Internal& internal);
    Internal give();

    // Callable: a pointer may be null, and the others are whole.
    void pointer(Internal* internal);
    void shared(std::shared_ptr<Internal> internal);
    Defined whole(Defined defined, Kind kind);
    template <class T>
    void templated(const Internal& internal, T);

protected:
    // Callable from a host's class derived from this one.
    void derived(Defined defined);

private:
    friend class Kit;
    static void kitOnly(Internal internal);
    struct Hidden {
        void inside(Internal internal);
    };
};

namespace detail {
void internal(Internal internal);
}  // namespace detail

}  // namespace orbelan
