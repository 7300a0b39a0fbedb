#include "platform/pc/os.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// Windows 10 1803 and later; mingw-w64's headers may not name it yet.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform::pc::os {

namespace {

std::int64_t counter_hz() {
    static const std::int64_t hz = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    return hz;
}

// One waitable timer per sleeping thread. A high-resolution one wakes
// within a fraction of a millisecond; where the system has none, a plain
// one wakes on the scheduler's tick.
HANDLE thread_timer() {
    struct Timer {
        HANDLE handle = nullptr;
        Timer() {
            handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
            if (handle == nullptr) handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
        ~Timer() {
            if (handle != nullptr) CloseHandle(handle);
        }
    };
    thread_local const Timer timer;
    return timer.handle;
}

} // namespace

std::int64_t monotonic_ns() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::int64_t hz = counter_hz();
    const std::int64_t ticks = now.QuadPart;
    return ticks / hz * 1'000'000'000 + ticks % hz * 1'000'000'000 / hz;
}

void wake_punctually() { (void)thread_timer(); }

void sleep_ns(std::int64_t ns) {
    if (ns <= 0) return;
    const HANDLE timer = thread_timer();
    // A due time below zero is relative, in units of 100 ns (rounded up:
    // never wake early).
    LARGE_INTEGER due{};
    due.QuadPart = -((ns + 99) / 100);
    if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
        return;
    }
    Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
}

std::optional<File_identity> file_identity(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return File_identity{info.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The C runtime's fopen may not know "x".
std::FILE* create_new_file(const std::string& path) {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

} // namespace platform::pc::os
