/*
 * Asks Win32 for the cores and the console anew at each call, keeping no state.
 */
#include "platform/record/os.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace platform::record::os {

int affinity_cores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask is zero when the process has threads in several processor groups.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::popcount(static_cast<unsigned long long>(process));
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::vector<int> quota_cores() { return {}; }

bool stderr_is_terminal() {
    DWORD mode = 0;
    // This succeeds for console handles only, so a redirected stream gives false.
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace platform::record::os
