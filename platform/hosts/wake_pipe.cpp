#include "platform/hosts/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform::hosts {

Wake_pipe::Wake_pipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
}

Wake_pipe::~Wake_pipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void Wake_pipe::put(int write_fd, unsigned char byte) noexcept {
    if (write_fd < 0) return;
    const int saved_errno = errno;
    // Again when interrupted; a full pipe (EAGAIN) already holds a wake-up.
    while (::write(write_fd, &byte, 1) < 0 && errno == EINTR) {}
    errno = saved_errno;
}

std::size_t Wake_pipe::read(std::span<unsigned char> buffer) const {
    for (;;) {
        const ssize_t n = ::read(fds_[0], buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

void Wake_pipe::drain() const {
    // One read empties the pipe unless it was fuller than the buffer.
    unsigned char buffer[64];
    while (read(buffer) == sizeof buffer) {}
}

} // namespace platform::hosts
