// The current machine belongs to a thread: two programs on two threads
// each reach their own machine.
#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

using namespace platform::pc;

TEST(Machine_scope, EachThreadHasItsOwnCurrentMachine) {
    Machine outer({.timing = Timing::zero()});
    Machine_scope outer_scope(outer);
    Machine other({.timing = Timing::zero()});
    // Written by the thread and read only after join, so no lock is needed.
    Machine* seen_on_other_thread = nullptr;
    std::thread thread([&] {
        Machine_scope scope(other);
        seen_on_other_thread = &current_machine();
        outportb(0x61, 0x02); // reaches `other` only
    });
    thread.join();
    EXPECT_EQ(seen_on_other_thread, &other);
    EXPECT_EQ(&current_machine(), &outer) << "the other thread's scope left this thread's machine alone";
    EXPECT_EQ(inportb(0x61), 0x00);
    // Port 0x61 reads back what the finished thread wrote, so the value lives in the machine and
    // not in the thread that entered it.
    Machine_scope inner_scope(other);
    EXPECT_EQ(inportb(0x61), 0x02);
}

TEST(Machine_scope, ScopesNestAndRestoreTheOuterMachine) {
    Machine a({.timing = Timing::zero()});
    Machine b({.timing = Timing::zero()});
    Machine_scope scope_a(a);
    {
        Machine_scope scope_b(b);
        EXPECT_EQ(&current_machine(), &b);
    }
    EXPECT_EQ(&current_machine(), &a);
}

TEST(Machine_scope, AThreadWithoutAScopeHasNoMachine) {
    Machine m({.timing = Timing::zero()});
    Machine_scope scope(m);
    // The machine entered above belongs to this thread and is not inherited by a new one, so the
    // lookup in the new thread must end the process. EXPECT_DEATH runs it in a child process,
    // which keeps the test program alive.
    EXPECT_DEATH(
        {
            std::thread thread([] { (void)current_machine(); });
            thread.join();
        },
        "no machine running");
}
