// The wake-up pipe the hosts poll, and the signals that arrive through it.
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/hosts/signal_pipe.h"
#include "platform/hosts/wake_pipe.h"

namespace {

using platform::hosts::Signal_pipe;
using platform::hosts::Wake_pipe;

bool readable(const Wake_pipe& pipe, int timeout_ms = 0) {
    pollfd p{pipe.read_fd(), POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

std::vector<unsigned char> read_all(const Wake_pipe& pipe) {
    std::vector<unsigned char> bytes;
    unsigned char buffer[16]; // smaller than what may come: reads go on
    for (std::size_t n; (n = pipe.read(buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

// Twice as many wake-ups as a pipe holds (64 KiB), so that it is full after them.
void fill(const Wake_pipe& pipe) {
    for (int i = 0; i < (1 << 17); ++i) pipe.wake();
}

TEST(Wake_pipe, AWakeFromAnotherThreadIsReadBackInOrder) {
    const Wake_pipe pipe;
    EXPECT_FALSE(readable(pipe));
    EXPECT_EQ(read_all(pipe), std::vector<unsigned char>{});
    std::thread waker([&] {
        for (const unsigned char b : {1, 2, 200}) pipe.wake(b);
    });
    EXPECT_TRUE(readable(pipe, 10'000));
    waker.join();
    EXPECT_EQ(read_all(pipe), (std::vector<unsigned char>{1, 2, 200}));
    EXPECT_FALSE(readable(pipe));
}

// Wake-ups nobody reads never make a writer wait, and one drain takes
// them all however many piled up.
TEST(Wake_pipe, AFullPipeNeverBlocksAndDrainEmptiesIt) {
    const Wake_pipe pipe;
    fill(pipe);
    EXPECT_TRUE(readable(pipe));
    pipe.drain();
    EXPECT_FALSE(readable(pipe));
    pipe.wake();
    pipe.drain();
    EXPECT_FALSE(readable(pipe));
}

TEST(Wake_pipe, PutKeepsErrnoAndLeavesANegativeDescriptorAlone) {
    const Wake_pipe pipe;
    fill(pipe); // the next write fails with EAGAIN
    errno = EDOM;
    Wake_pipe::put(pipe.write_fd(), 7);
    EXPECT_EQ(errno, EDOM);
    Wake_pipe::put(-1, 7);
    EXPECT_EQ(errno, EDOM);
}

int g_earlier_handler_calls = 0;
extern "C" void earlier_handler(int) { ++g_earlier_handler_calls; }

class Signal_pipe_test : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction action {};
        action.sa_handler = &earlier_handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &saved_);
        g_earlier_handler_calls = 0;
    }
    void TearDown() override { ::sigaction(SIGUSR1, &saved_, nullptr); }

    struct sigaction saved_ {};
};

constexpr int caught[] = {SIGUSR1, SIGUSR2};
constexpr int ignored[] = {SIGPIPE};

TEST_F(Signal_pipe_test, ACaughtSignalArrivesAsItsNumberAndAnIgnoredOneNot) {
    const Signal_pipe pipe(caught, ignored, "busy");
    ASSERT_EQ(std::raise(SIGUSR2), 0);
    ASSERT_EQ(std::raise(SIGPIPE), 0); // would end the process if not ignored
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(read_all(pipe), (std::vector<unsigned char>{SIGUSR2, SIGUSR1}));
    EXPECT_EQ(g_earlier_handler_calls, 0);
}

// The handler runs between any two instructions of the program: it must
// leave errno as it found it, even when its write fails.
TEST_F(Signal_pipe_test, TheHandlerKeepsErrnoWhenThePipeIsFull) {
    const Signal_pipe pipe(caught, ignored, "busy");
    fill(pipe);
    errno = EDOM;
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(errno, EDOM);
}

TEST_F(Signal_pipe_test, OneAtATimeAndTheEarlierHandlersComeBack) {
    {
        Signal_pipe pipe(caught, ignored, "the signals are taken");
        try {
            const Signal_pipe second(caught, ignored, "the signals are taken");
            ADD_FAILURE() << "a second Signal_pipe while one lives";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "the signals are taken");
        }
        // The refused one took nothing away from the first.
        ASSERT_EQ(std::raise(SIGUSR1), 0);
        EXPECT_EQ(read_all(pipe), std::vector<unsigned char>{SIGUSR1});

        pipe.give_back();
        ASSERT_EQ(std::raise(SIGUSR1), 0);
        EXPECT_EQ(g_earlier_handler_calls, 1);
        EXPECT_EQ(read_all(pipe), std::vector<unsigned char>{});
        pipe.wake(0); // the pipe stays for a byte of one's own
        EXPECT_EQ(read_all(pipe), std::vector<unsigned char>{0});
    }
    const Signal_pipe again(caught, ignored, "the signals are taken");
    ASSERT_EQ(std::raise(SIGUSR1), 0);
    EXPECT_EQ(read_all(again), std::vector<unsigned char>{SIGUSR1});
}

} // namespace
