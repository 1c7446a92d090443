#pragma once

namespace orbelan::testing {

/// A loopback port that takes connections (the kernel completes them) and never reads or answers them: a
/// host on which every request stalls until its time-out or its cancel. Listens while the object lives.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    /// The port number; 0 when no socket could listen.
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

}  // namespace orbelan::testing
