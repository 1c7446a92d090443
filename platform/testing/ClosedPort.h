#pragma once

namespace orbelan::testing {

/// A loopback TCP port that nothing listens on (bound once, then released), for requests that must fail at
/// once with a refused connection.
int closedPort();

}  // namespace orbelan::testing
