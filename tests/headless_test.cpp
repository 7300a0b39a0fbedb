// A small program written only against the PC operations, run in the
// headless host as the demo executables run, and the trace it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/dos.h"
#include "platform/hosts/host.h"
#include "platform/hosts/run.h"
#include "child_process.h"
#include "text_file.h"
#include "wait_until.h"

namespace {

int g_own_ticks = 0;
interrupt_handler g_old_vector8 = nullptr;

void own_timer_handler() {
    ++g_own_ticks;
    g_old_vector8();
}

// Hooks the timer, sets mode 13h, draws, beeps, waits for a key, and puts
// everything back before returning 7.
int platform_program(int, char**) {
    g_old_vector8 = getvect(8);
    setvect(8, &own_timer_handler);
    outportb(0x43, 0x34);
    outportb(0x40, 0x00);
    outportb(0x40, 0x80); // channel 0: mode 2, count 32768
    bios_set_video_mode(0x13);
    const byte line[64] = {15, 15, 15, 15};
    video_write(320 * 100, line, sizeof line);
    sound(440);
    delay(100);
    nosound();
    while (!kbhit()) {}
    const int key = getch();
    outportb(0x43, 0x36);
    outportb(0x40, 0x00);
    outportb(0x40, 0x00);
    setvect(8, g_old_vector8);
    bios_set_video_mode(0x03);
    return key == 'q' ? 7 : 1;
}

using test_files::lines_of;
using test_files::read_file;

// Runs `program` through the executables' entry point with these settings.
int run_with(const std::string& trace, const std::string& keys, const std::string& timeout,
             platform::hosts::Program_main program = &platform_program) {
    setenv("KOB_HOST", "headless", 1);
    setenv("KOB_TRACE", trace.c_str(), 1);
    if (keys.empty())
        unsetenv("KOB_KEYS");
    else
        setenv("KOB_KEYS", keys.c_str(), 1);
    if (timeout.empty())
        unsetenv("KOB_TIMEOUT");
    else
        setenv("KOB_TIMEOUT", timeout.c_str(), 1);
    char name[] = "platform_program";
    char* argv[] = {name, nullptr};
    const int status = platform::hosts::run_program("platform_program", program, 1, argv);
    for (const char* v : {"KOB_HOST", "KOB_TRACE", "KOB_KEYS", "KOB_TIMEOUT"}) unsetenv(v);
    return status;
}

// A trace path of its own, with the trace an earlier run of the tests left removed.
std::string trace_path(const char* name) {
    const std::string path = std::string(KOB_BINARY_DIR) + "/headless_test_" + name + ".jsonl";
    std::remove(path.c_str());
    return path;
}

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(Headless, AProgramOnThePcOperationsLeavesTheFullTrace) {
    g_own_ticks = 0;
    const std::string path = trace_path("full");
    ASSERT_EQ(run_with(path, "1:q", ""), 7) << "the process status is the program's";
    const std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) {
        EXPECT_EQ(l.rfind("{\"t_us\":", 0), 0u) << l;
        EXPECT_NE(l.find("\"event\":"), std::string::npos) << l;
    }
    EXPECT_TRUE(has_line(lines, "\"event\":\"vector\",\"vector\":8,\"original\":false"));
    EXPECT_TRUE(has_line(lines, "\"event\":\"pit\",\"channel\":0,\"mode\":2,\"count\":32768"));
    EXPECT_TRUE(has_line(lines, "\"event\":\"mode\",\"mode\":19"));
    EXPECT_TRUE(has_line(lines, "\"event\":\"dac\""));
    EXPECT_TRUE(has_line(lines, "\"event\":\"sound\",\"requested_hz\":440,\"divisor\":2711"));
    EXPECT_TRUE(has_line(lines, "\"event\":\"nosound\""));
    EXPECT_TRUE(has_line(lines, "\"event\":\"irq\""));
    EXPECT_TRUE(has_line(lines, "\"event\":\"key_queued\",\"code\":113"));
    EXPECT_TRUE(has_line(lines, "\"event\":\"key_read\""));
    EXPECT_TRUE(has_line(lines, "\"event\":\"frame\""));
    EXPECT_NE(lines.back().find("\"event\":\"exit\",\"mode\":3,\"vector8_original\":true,\"pit0_mode\":3,"
                                "\"pit0_count\":65536,\"speaker_on\":false"),
              std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find("\"status\":7"), std::string::npos) << lines.back();
    // One second at count 32768 is about 36 interrupts, each through the hook.
    EXPECT_GE(g_own_ticks, 35);
    EXPECT_LE(g_own_ticks, 38);
}

TEST(Headless, WithoutAnEscInTheScriptEscIsPressedAtTheTimeout) {
    const std::string path = trace_path("timeout");
    // The program waits for a key and ends with 1 for anything but q.
    EXPECT_EQ(run_with(path, "", "2"), 1);
    const std::vector<std::string> lines = lines_of(read_file(path));
    ASSERT_FALSE(lines.empty());
    double esc_us = -1;
    for (const std::string& l : lines)
        if (l.find("\"event\":\"key_queued\",\"code\":27") != std::string::npos) esc_us = std::stod(l.substr(8));
    // Pressed at the first PC operation from 2 s of machine time on.
    EXPECT_GE(esc_us, 2'000'000.0);
    EXPECT_LT(esc_us, 2'000'010.0);
}

int key_program(int, char**) { return getch(); }

// What the program gives run_program (a screen saver's window) wins over
// the environment; a host this build lacks is a one-line settings error.
TEST(Headless, SettingsTheProgramGivesWinOverTheEnvironment) {
    setenv("KOB_HOST", "headless", 1);
    setenv("KOB_KEYS", "0.1:y", 1);
    char name[] = "key_program";
    char* argv[] = {name, nullptr};
    const platform::hosts::Given_setting keys[] = {{"KOB_KEYS", "0.1:x"}};
    EXPECT_EQ(platform::hosts::run_program("key_program", &key_program, 1, argv, keys), 'x');
    EXPECT_EQ(platform::hosts::run_program("key_program", &key_program, 1, argv), 'y');

    const platform::hosts::Given_setting nowhere[] = {{"KOB_HOST", "nowhere"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::hosts::run_program("key_program", &key_program, 1, argv, nowhere),
              platform::hosts::settings_error_status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "key_program: this build has no nowhere host\n");
    for (const char* v : {"KOB_HOST", "KOB_KEYS"}) unsetenv(v);
}

TEST(Headless, TwoRunsOfTheSameScriptGiveIdenticalTraces) {
    const std::string a = trace_path("det_a");
    const std::string b = trace_path("det_b");
    for (const std::string& path : {a, b}) {
        test_process::Demo kob2("kob2", {}, {"KOB_HOST=headless", "KOB_KEYS=0.3:x,4:ESC", "KOB_TRACE=" + path},
                                "/dev/null");
        const std::optional<int> status = kob2.wait();
        ASSERT_TRUE(status.has_value()) << "kob2 did not end";
        ASSERT_EQ(*status, 0);
    }
    const std::string first = read_file(a);
    EXPECT_GT(lines_of(first).size(), 100u);
    EXPECT_EQ(first, read_file(b));
}

namespace {

int wait_for_a_key(int, char**) {
    while (!kbhit()) {}
    return getch() == 27 ? 0 : 1;
}

} // namespace

TEST(Machine_quit, AQuitRequestEndsAPausedMachineWithEsc) {
    platform::pc::Machine_config config;
    config.pause_at_ns = 1'000'000;
    platform::pc::Machine machine(config);
    char name[] = "wait_for_a_key";
    char* argv[] = {name, nullptr};
    const platform::hosts::Program program{"wait_for_a_key", &wait_for_a_key, 1, argv};
    int status = -1;
    std::thread worker([&] { status = platform::hosts::run_on_machine(machine, program); });
    using namespace std::chrono_literals;
    EXPECT_TRUE(test_wait::wait_for(
        30s, [&] { return machine.paused(); }, 1ms))
        << "the machine never paused";
    machine.request_quit(); // without a resume of its own
    worker.join();
    EXPECT_FALSE(machine.paused());
    EXPECT_EQ(status, 0) << "the program reads ESC";
}
