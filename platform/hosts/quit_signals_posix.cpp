/*
 * Takes SIGINT, SIGTERM and SIGHUP through a pipe and acts on them in an ordinary thread, where
 * locks and allocation are allowed, unlike in a signal handler. The destructor stops that thread
 * with a byte of its own through the same pipe.
 */
#include "platform/hosts/quit_signals.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <thread>

#include "platform/hosts/signal_pipe.h"

namespace platform::hosts {

namespace {

// No signal has the number 0, so this byte can share the pipe with the signal numbers.
constexpr unsigned char stop_byte = 0;
constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

// The handlers write the signals into a pipe, which a thread of its own
// reads.
struct Quit_signals::Watch {
    Signal_pipe pipe{handled, {}, "the quit signals are already taken"};
    std::thread watcher;
};

Quit_signals::Quit_signals(pc::Machine& machine, Watching watching)
    : machine_(machine),
      watch_(std::make_unique<Watch>()) {
    if (watching == Watching::now) start_watching();
}

void Quit_signals::start_watching() {
    if (watch_->watcher.joinable()) return;
    watch_->watcher = std::thread([this] {
        Signal_pipe& pipe = watch_->pipe;
        for (;;) {
            pollfd p{pipe.read_fd(), POLLIN, 0};
            // An interrupted wait goes on to the read; another failure ends the watcher.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
            unsigned char buffer[64];
            const std::size_t n = pipe.read(buffer);
            for (std::size_t i = 0; i < n; ++i) {
                if (buffer[i] == stop_byte) return;
                on_signal(buffer[i]);
            }
        }
    });
}

Quit_signals::~Quit_signals() {
    watch_->pipe.give_back();
    if (!watch_->watcher.joinable()) return;
    watch_->pipe.wake(stop_byte);
    // Needed before watch_ goes: destroying a joinable std::thread terminates the process.
    watch_->watcher.join();
}

} // namespace platform::hosts
