#pragma once

#include <utility>

namespace orbelan::testsupport {

/// Injects a fault plan into Service (any type with a static setFaults(Service::Faults)) while alive, and lifts it
/// however the test ends.
template <class Service>
class ScopedFaults {
public:
    explicit ScopedFaults(typename Service::Faults faults) { Service::setFaults(std::move(faults)); }
    ~ScopedFaults() { lift(); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;

    /// Lifts the plan now (the default plan injects none).
    static void lift() { Service::setFaults({}); }
};

}  // namespace orbelan::testsupport
