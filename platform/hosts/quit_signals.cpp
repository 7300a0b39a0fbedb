#include "platform/hosts/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// The write end of the pipe of the Quit_signals that is in place.
std::atomic<int> g_quit_pipe{-1};

extern "C" void on_quit_signal(int signal_number) {
    const int saved_errno = errno;
    const int fd = g_quit_pipe.load();
    const auto b = static_cast<unsigned char>(signal_number);
    if (fd >= 0 && ::write(fd, &b, 1) < 0) {
        // A full pipe already holds a signal.
    }
    errno = saved_errno;
}

constexpr unsigned char stop_byte = 0;

} // namespace

Quit_signals::Quit_signals(Machine& machine) : machine_(machine) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    int expected = -1;
    if (!g_quit_pipe.compare_exchange_strong(expected, pipe_[1])) {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        throw std::runtime_error("the quit signals are already taken");
    }
    watcher_ = std::thread([this] { watch(); });
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        struct sigaction action {};
        action.sa_handler = &on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handled[i], &action, &saved_[i]);
    }
}

Quit_signals::~Quit_signals() {
    for (std::size_t i = 0; i < std::size(handled); ++i) ::sigaction(handled[i], &saved_[i], nullptr);
    g_quit_pipe.store(-1);
    const unsigned char b = stop_byte;
    while (::write(pipe_[1], &b, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void Quit_signals::watch() {
    for (;;) {
        pollfd p{pipe_[0], POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
        unsigned char buffer[64];
        const ssize_t n = ::read(pipe_[0], buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == stop_byte) return;
            int none = 0;
            signal_.compare_exchange_strong(none, buffer[i]);
            machine_.request_quit();
        }
    }
}

} // namespace platform
