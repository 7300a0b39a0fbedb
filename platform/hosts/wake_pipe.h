// A pipe that wakes a thread waiting in poll(): another thread, or a
// signal handler, puts a byte in, and the waiting thread polls read_fd()
// and reads what came. Both ends are non-blocking, so that a writer never
// waits (a full pipe already holds a wake-up), and closed on exec.
#pragma once

#include <cstddef>
#include <span>

namespace platform::hosts {

class Wake_pipe {
public:
    // Throws std::runtime_error when there is no pipe to be had.
    Wake_pipe();
    ~Wake_pipe();
    Wake_pipe(const Wake_pipe&) = delete;
    Wake_pipe& operator=(const Wake_pipe&) = delete;

    // Readable once a byte has come.
    int read_fd() const { return fds_[0]; }
    // Puts `byte` in the pipe (any thread).
    void wake(unsigned char byte = 1) const { put(fds_[1], byte); }
    // The bytes that came, up to the buffer's size; 0 when none did.
    std::size_t read(std::span<unsigned char> buffer) const;
    // Reads and drops everything that came.
    void drain() const;

    // Puts `byte` in the pipe whose write end is `write_fd` (nothing for a
    // negative one). Safe in a signal handler: it only writes, and keeps
    // errno as it was.
    static void put(int write_fd, unsigned char byte) noexcept;
    int write_fd() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
};

} // namespace platform::hosts
