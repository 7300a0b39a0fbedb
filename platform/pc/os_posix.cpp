/*
 * Implements the clock, sleeps and file identity with POSIX calls; a sleep first asks for punctual
 * wake-ups on its own thread.
 */
#include "platform/pc/os.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>

#include <ctime>

namespace platform::pc::os {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void wake_punctually() {
#ifdef __linux__
    // The thread_local initializer runs once per thread, so later calls skip the system call.
    thread_local const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
#endif
}

void sleep_ns(std::int64_t ns) {
    if (ns <= 0) return;
    wake_punctually();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // An interrupted sleep writes the time left into ts, so the next turn sleeps only the
    // remainder.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {}
}

std::optional<File_identity> file_identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return File_identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::FILE* create_new_file(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

} // namespace platform::pc::os
