#include "platform/hosts/quit_signals.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

constexpr unsigned char stop_byte = 0;

} // namespace

Quit_signals::Quit_signals(Machine& machine)
    : machine_(machine), pipe_(handled, {}, "the quit signals are already taken") {
    watcher_ = std::thread([this] { watch(); });
}

Quit_signals::~Quit_signals() {
    pipe_.give_back();
    const unsigned char b = stop_byte;
    while (::write(pipe_.write_fd(), &b, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
}

void Quit_signals::watch() {
    for (;;) {
        pollfd p{pipe_.read_fd(), POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        unsigned char buffer[64];
        const ssize_t n = ::read(pipe_.read_fd(), buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == stop_byte) return;
            int none = 0;
            signal_.compare_exchange_strong(none, buffer[i]);
            machine_.request_quit();
        }
    }
}

} // namespace platform
