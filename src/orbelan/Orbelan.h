#pragma once

#include <chrono>
#include <cstdint>

#include "orbelan/Environment.h"

namespace orbelan {

/// The kit's static facade.
class Orbelan {
public:
    using Environment = orbelan::Environment;

    /// The installation every request of the kit goes to; production until one is written.
    static Environment environment();
    /// Stores the environment, then rewrites the endpoint texts (also when the value is unchanged).
    static void setEnvironment(Environment environment);
    /// Sets the environment from its raw value; any value but 0, 1 or 2 is refused (false) and
    /// leaves the environment and the endpoint texts as they were.
    static bool setEnvironment(std::int64_t raw);
    /// Sets all four endpoint texts to the stored environment's values.
    static void updateEndpoints();
    /// For the end of the process (or of a test): lets the kit's queued work finish, waiting at most bound,
    /// then stops its worker and timer threads and waits for them; false, stopping nothing, when work was
    /// still running or when called from the kit's own queued work. Later use of the kit starts them again.
    static bool shutdown(std::chrono::milliseconds bound = std::chrono::seconds(5));
};

}  // namespace orbelan
