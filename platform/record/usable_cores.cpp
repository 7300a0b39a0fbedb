#include "platform/record/usable_cores.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace platform::record {

namespace {

const char* const cgroup_root = "/sys/fs/cgroup";

bool read_number(std::string_view& text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int mask_cores() {
#ifdef __linux__
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) return CPU_COUNT(&mask);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The quotas from the process's cgroup up to the root, each in cores.
std::vector<int> cgroup_quotas() {
    std::vector<int> quotas;
    std::string path = cgroup_v2_path(file_text("/proc/self/cgroup"));
    if (path.empty()) return quotas;
    for (;;) {
        if (const int cores = cores_of_cpu_max(file_text(cgroup_root + (path == "/" ? "" : path) + "/cpu.max"));
            cores > 0)
            quotas.push_back(cores);
        if (path == "/") break;
        path.erase(std::max<std::size_t>(path.rfind('/'), 1));
    }
    return quotas;
}

} // namespace

int cores_of_cpu_max(std::string_view text) {
    long long quota = 0;
    long long period = 0;
    if (!read_number(text, quota) || text.empty() || text.front() != ' ') return 0;
    text.remove_prefix(1);
    if (!read_number(text, period) || quota <= 0 || period <= 0) return 0;
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

std::string cgroup_v2_path(std::string_view proc_self_cgroup) {
    constexpr std::string_view v2 = "0::";
    for (std::size_t start = 0; start < proc_self_cgroup.size();) {
        std::size_t end = proc_self_cgroup.find('\n', start);
        if (end == std::string_view::npos) end = proc_self_cgroup.size();
        const std::string_view line = proc_self_cgroup.substr(start, end - start);
        if (line.starts_with(v2) && line.size() > v2.size() && line[v2.size()] == '/')
            return std::string(line.substr(v2.size()));
        start = end + 1;
    }
    return {};
}

int usable_cores(int mask_cores, const std::vector<int>& quota_cores) {
    int cores = mask_cores;
    for (const int quota : quota_cores)
        if (quota > 0) cores = std::min(cores, quota);
    return std::max(cores, 1);
}

int usable_cores() { return usable_cores(mask_cores(), cgroup_quotas()); }

} // namespace platform::record
