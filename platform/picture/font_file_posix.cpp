/*
 * Supplies the POSIX side of font loading: the default path, and a read that opens the file,
 * checks its kind and size, and only then allocates and fills the buffer.
 */
#include "platform/picture/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/picture/console_font.h"

namespace platform::picture {

std::string Console_font::default_path() { return "/usr/share/consolefonts/default8x16.psf.gz"; }

namespace {

// Closes the descriptor on every way out of read(), the throws included.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::vector<byte> font_file::read(const std::string& path, const std::string& name, bool is_default,
                                  std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
    const Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        if (is_default)
            throw Console_font_error("console font " + name +
                                     " not found: install Debian's console-data package (or set KOB_FONT)");
        throw Console_font_error("cannot open console font " + name + ": " + std::strerror(errno));
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer concerns the very file being read.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Console_font_error("console font " + name + " is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        throw Console_font_error("console font " + name + " is larger than " + std::to_string(max_bytes) + " bytes");
    std::vector<byte> data(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    // One read may return less than asked for, so the next goes on from where it stopped; one
    // interrupted by a signal is tried again.
    while (have < data.size()) {
        const ssize_t n = ::read(file.fd, data.data() + have, data.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Console_font_error("cannot read console font " + name + ": " + std::strerror(errno));
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    // Shorter than st_size if the file shrank after fstat.
    data.resize(have);
    return data;
}

} // namespace platform::picture
