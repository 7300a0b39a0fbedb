// What the virtual PC needs of the operating system it runs on: a
// monotonic clock, punctual sleeps and the identity of a file. One source
// per system (os_posix.cpp, os_win32.cpp) defines them; CMake chooses it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace platform::pc::os {

// The host's monotonic clock.
std::int64_t monotonic_ns();

// Asks the system to wake this thread's sleeps as close to their time as
// it can (Linux: the smallest timer slack); once per thread is enough.
void wake_punctually();

// Sleeps for `ns` (nothing when it is not positive), however often a
// signal interrupts it.
void sleep_ns(std::int64_t ns);

// What tells one file from another: the file at a path now, not the one a
// link there points to.
struct File_identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const File_identity&, const File_identity&) = default;
};

// The identity of what is at `path` (a link itself, not its target), or
// nothing when nothing is there.
std::optional<File_identity> file_identity(const std::string& path);

// A new file at `path` for writing bytes, made only when nothing is there
// (never through a link); null, with errno set, when it cannot be.
std::FILE* create_new_file(const std::string& path);

} // namespace platform::pc::os
