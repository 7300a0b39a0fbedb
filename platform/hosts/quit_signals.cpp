/*
 * Passes signals from a pipe to the machine on a watching thread. The destructor ends that thread
 * through the same pipe, with a byte that is no signal's number.
 */
#include "platform/hosts/quit_signals.h"

#include <poll.h>

#include <cerrno>
#include <cstddef>

namespace platform::hosts {

namespace {

constexpr unsigned char stop_byte = 0;

} // namespace

Quit_signals::Quit_signals(pc::Machine& machine, Watching watching)
    : machine_(machine),
      pipe_(handled, {}, "the quit signals are already taken") {
    if (watching == Watching::now) start_watching();
}

void Quit_signals::start_watching() {
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
}

Quit_signals::~Quit_signals() {
    pipe_.give_back();
    if (!watcher_.joinable()) return;
    // The watcher sleeps in poll without a timeout, so only a byte in the pipe ends it and lets
    // join return.
    pipe_.wake(stop_byte);
    watcher_.join();
}

void Quit_signals::watch() {
    for (;;) {
        pollfd p{pipe_.read_fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        unsigned char buffer[64];
        const std::size_t n = pipe_.read(buffer);
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == stop_byte) return;
            int none = 0;
            // Succeeds only while signal_ is 0, so later signals leave the first in place.
            signal_.compare_exchange_strong(none, buffer[i]);
            machine_.request_quit();
        }
    }
}

} // namespace platform::hosts
