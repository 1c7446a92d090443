/*
 * Binds to port 0, so that the kernel picks a free port, and reads the choice back with
 * getsockname. accept() is never called: finished connections wait in the listen backlog, and a
 * failed step leaves the port at 0.
 */
#include "platform/testing/SilentPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orbelan::testing {

SilentPort::SilentPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, SOMAXCONN) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

SilentPort::~SilentPort() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orbelan::testing
