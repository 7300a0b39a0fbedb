/*
 * Combines the affinity mask's core count with cgroup quotas, and parses the two kernel texts such
 * quotas are found through. The parsers take text instead of opening files and answer 0 or empty
 * for what they do not recognise.
 */
#include "platform/record/usable_cores.h"

#include <algorithm>
#include <charconv>

#include "platform/record/os.h"

namespace platform::record {

namespace {

// Moves `text` past the digits on success, so that the caller goes on with what follows.
bool read_number(std::string_view& text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

int cores_of_cpu_max(std::string_view text) {
    long long quota = 0;
    long long period = 0;
    // "max" has no digits and ends here.
    if (!read_number(text, quota) || text.empty() || text.front() != ' ') return 0;
    text.remove_prefix(1);
    if (!read_number(text, period) || quota <= 0 || period <= 0) return 0;
    // "150000 100000" gives 249999 / 100000 = 2 cores. The upper limit keeps the result within an
    // int.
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
    // 8 cores with quotas 0, 2 and 4 leave 2.
    for (const int quota : quota_cores)
        if (quota > 0) cores = std::min(cores, quota);
    return std::max(cores, 1);
}

int usable_cores() { return usable_cores(os::affinity_cores(), os::quota_cores()); }

} // namespace platform::record
