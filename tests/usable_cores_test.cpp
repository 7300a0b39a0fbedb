// How many cores a recording sizes its workers for: the affinity mask and
// the cgroup's CPU quota, not every core of the machine.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <vector>

#include "platform/record/ordered_workers.h"
#include "platform/record/usable_cores.h"

using namespace platform::record;

namespace {

TEST(Usable_cores, cpu_max_texts) {
    struct Case {
        const char* text;
        int cores;
    };
    const Case cases[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},
        {"50000 100000", 1},
        {"100000 100000\n", 1},
        {"1600000 100000\n", 16},
        {"", 0},
        {"max", 0},
        {"200000\n", 0},
        {"0 100000\n", 0},
        {"200000 0\n", 0},
        {"-5 100000\n", 0},
        {"x 100000\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cores_of_cpu_max(c.text), c.cores) << '"' << c.text << '"';
}

TEST(Usable_cores, cgroup_v2_path_of_proc_self_cgroup) {
    EXPECT_EQ(cgroup_v2_path("0::/user.slice/user-1000.slice/session-2.scope\n"),
              "/user.slice/user-1000.slice/session-2.scope");
    // A hybrid hierarchy: the v2 line comes last.
    EXPECT_EQ(cgroup_v2_path("4:memory:/job/7\n1:cpu:/job/7\n0::/job/7\n"), "/job/7");
    EXPECT_EQ(cgroup_v2_path("0::/\n"), "/");
    // cgroup v1 only.
    EXPECT_EQ(cgroup_v2_path("4:memory:/job/7\n1:cpu,cpuacct:/\n"), "");
    EXPECT_EQ(cgroup_v2_path(""), "");
}

TEST(Usable_cores, the_mask_under_the_quotas) {
    EXPECT_EQ(usable_cores(15, {}), 15);
    EXPECT_EQ(usable_cores(15, {2}), 2);
    EXPECT_EQ(usable_cores(2, {4}), 2);
    EXPECT_EQ(usable_cores(15, {8, 3, 6}), 3); // a parent's quota binds too
    EXPECT_EQ(usable_cores(0, {}), 1);
}

TEST(Usable_cores, workers_for_the_cores) {
    EXPECT_EQ(worker_count(0, 1), 1);
    EXPECT_EQ(worker_count(0, 2), 2);
    EXPECT_EQ(worker_count(0, 4), 4);
    EXPECT_EQ(worker_count(0, 15), 8);
    EXPECT_EQ(worker_count(3, 2), 3); // asked for
}

// As under `taskset -c 0,1`: the process may use two of the machine's cores.
TEST(Usable_cores, two_cores_of_the_affinity_mask) {
    cpu_set_t old_mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof old_mask, &old_mask), 0);
    if (CPU_COUNT(&old_mask) < 3) GTEST_SKIP() << "this machine lets the test use fewer than 3 cores";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, left = 2; left > 0; ++cpu)
        if (CPU_ISSET(cpu, &old_mask)) {
            CPU_SET(cpu, &two);
            --left;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int cores = usable_cores();
    const int workers = worker_count(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof old_mask, &old_mask), 0);
    EXPECT_EQ(cores, 2);
    EXPECT_EQ(workers, 2);
}

} // namespace
