// What the recordings need of the system they run on, one source per
// system (os_posix.cpp, os_win32.cpp; CMake chooses it).
#pragma once

#include <vector>

namespace platform::record::os {

// The cores in the process's CPU affinity mask.
int affinity_cores();

// The CPU quotas, in whole cores, of the process's control group and of
// those above it (Linux's cgroups); none where the system has no such
// limit.
std::vector<int> quota_cores();

// Whether standard error is a terminal (a console on Windows), where a
// progress line may be redrawn in place.
bool stderr_is_terminal();

} // namespace platform::record::os
