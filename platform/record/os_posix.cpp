/*
 * Answers questions about cores, quotas and the terminal from POSIX calls, and from Linux's
 * affinity and cgroup interfaces. The functions share no state and ask the system anew at each
 * call.
 */
#include "platform/record/os.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "platform/record/usable_cores.h"

namespace platform::record::os {

namespace {

const char* const cgroup_root = "/sys/fs/cgroup";

// A file that cannot be opened gives an empty text, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int affinity_cores() {
#ifdef __linux__
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return CPU_COUNT(&mask);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::vector<int> quota_cores() {
    std::vector<int> quotas;
    std::string path = cgroup_v2_path(file_text("/proc/self/cgroup"));
    if (path.empty()) return quotas;
    for (;;) {
        if (const int cores = cores_of_cpu_max(file_text(cgroup_root + (path == "/" ? "" : path) + "/cpu.max"));
            cores > 0)
            quotas.push_back(cores);
        if (path == "/") break;
        // Goes up one group: "/a/b" becomes "/a", then "/". Keeping at least one character leaves
        // the root as "/", which ends the loop after its own reading.
        path.erase(std::max<std::size_t>(path.rfind('/'), 1));
    }
    return quotas;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

} // namespace platform::record::os
