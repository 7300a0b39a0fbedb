/*
 * Supplies the POSIX side of the hosts' system functions, using descriptor calls and realpath.
 */
#include "platform/hosts/os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::hosts::os {

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Going upwards from 0 matters: open takes the lowest free number, so it normally returns
        // fd itself and needs no dup2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0) return; // nothing better to do; the run goes on as before
        if (null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

std::string resolved_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "a.wav" gives ".", "/a.wav" gives "/" and "out/a.wav" gives "out". The file itself need not
    // exist yet.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char buffer[PATH_MAX];
    if (::realpath(directory.c_str(), buffer) == nullptr) return path;
    return std::string(buffer) + "/" + name;
}

} // namespace platform::hosts::os
