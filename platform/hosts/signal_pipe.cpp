/*
 * Routes signals into the pipe that the base class opens. The handler can reach no object, so the
 * constructor publishes the write end in g_signal_pipe, then installs the handlers and keeps the
 * earlier ones for give_back.
 */
#include "platform/hosts/signal_pipe.h"

#include <atomic>
#include <stdexcept>

namespace platform::hosts {

namespace {

// The write end of the pipe of the Signal_pipe that lives.
std::atomic<int> g_signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void on_signal(int signal_number) {
    Wake_pipe::put(g_signal_pipe.load(), static_cast<unsigned char>(signal_number));
}

} // namespace

Signal_pipe::Signal_pipe(std::span<const int> caught, std::span<const int> ignored, const char* busy_message) {
    int expected = -1;
    // Claims the slot in one atomic step, before a handler changes; a second Signal_pipe fails
    // here and leaves the first one's handlers alone.
    if (!g_signal_pipe.compare_exchange_strong(expected, write_fd())) throw std::runtime_error(busy_message);
    auto take = [this](int signal_number, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction saved {};
        ::sigaction(signal_number, &action, &saved);
        saved_.emplace_back(signal_number, saved);
    };
    // Room is made first, so that no allocation can fail between changing a handler and saving the
    // old one.
    saved_.reserve(caught.size() + ignored.size());
    for (const int s : caught) take(s, &on_signal);
    for (const int s : ignored) take(s, SIG_IGN);
}

void Signal_pipe::give_back() {
    if (given_back_) return;
    given_back_ = true;
    for (const auto& [signal_number, saved] : saved_) ::sigaction(signal_number, &saved, nullptr);
    g_signal_pipe.store(-1);
}

Signal_pipe::~Signal_pipe() { give_back(); } // before the pipe closes

} // namespace platform::hosts
