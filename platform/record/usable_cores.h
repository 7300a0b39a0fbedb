// How many cores this process may really use: those in its CPU affinity
// mask (taskset, a container's cpuset), fewer where its cgroup's CPU quota
// allows less time than that, rounded up to whole cores.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::record {

// The cores a cgroup v2 "cpu.max" text allows ("QUOTA PERIOD" in
// microseconds, rounded up), 0 for "max" (no quota) or a text it cannot read.
int cores_of_cpu_max(std::string_view text);

// The cgroup v2 path ("/user.slice/...") in a /proc/self/cgroup text, from
// its "0::" line; empty when it has none (cgroup v1 only).
std::string cgroup_v2_path(std::string_view proc_self_cgroup);

// The cores that `mask_cores` (the affinity mask's) leave under the
// quotas of a cgroup and its ancestors (`quota_cores`, 0 for none): never
// below 1.
int usable_cores(int mask_cores, const std::vector<int>& quota_cores);

// This process's: the affinity mask of the calling thread and the quotas
// from its cgroup up to the root in /sys/fs/cgroup.
int usable_cores();

} // namespace platform::record
