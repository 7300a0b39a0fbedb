#include "platform/hosts/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// The write end of the signal pipe of the session that is running.
std::atomic<int> g_signal_pipe{-1};

extern "C" void on_signal(int signal_number) {
    const int saved_errno = errno;
    const int fd = g_signal_pipe.load();
    const auto b = static_cast<unsigned char>(signal_number);
    if (fd >= 0 && ::write(fd, &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved_errno;
}

// The alternate screen, autowrap off (a write in the last column cannot
// scroll), the cursor hidden.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// End any synchronized update, reset colours, clear (for terminals
// without an alternate screen, such as the Linux console, where the
// picture would stay), autowrap on, cursor shown, the main screen back.
constexpr std::string_view leave_sequence = "\x1b[?2026l\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";

} // namespace

std::optional<Terminal_size> query_terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return Terminal_size{ws.ws_col, ws.ws_row};
}

bool write_all(int fd, std::string_view data, std::optional<int> stall_limit_ms) {
    // Without a limit it waits in steps and tries again after each.
    constexpr int wait_step_ms = 100;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, stall_limit_ms.value_or(wait_step_ms));
            if (stall_limit_ms && ready <= 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

Terminal_session::Terminal_session(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {
    if (g_signal_pipe.load() >= 0) throw std::runtime_error("the terminal is already in use by this program");
    if (::tcgetattr(input_fd_, &saved_) != 0)
        throw std::runtime_error(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    if (::pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    g_signal_pipe.store(signal_pipe_[1]);

    for (int i = 0; i < signal_count; ++i) {
        struct sigaction action {};
        action.sa_handler = handled_signals[i] == SIGPIPE ? SIG_IGN : &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handled_signals[i], &action, &saved_actions_[i]);
    }

    enter_raw_mode();
}

void Terminal_session::enter_raw_mode() {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd_, TCSADRAIN, &raw) != 0) {
        const std::string reason = std::strerror(errno);
        if (!active_) {
            restore_signals();
            ::close(signal_pipe_[0]);
            signal_pipe_[0] = -1;
        }
        throw std::runtime_error("cannot put the terminal into raw mode: " + reason);
    }
    active_ = true;
    write(enter_sequence);
}

void Terminal_session::stop_job() {
    if (!active_) return;
    if (!leave_prefix_.empty()) write(leave_prefix_);
    write(leave_sequence);
    ::tcsetattr(input_fd_, TCSADRAIN, &saved_);
    // SIGSTOP, not SIGTSTP: ours is caught, and the shell sees a stopped job either way.
    ::kill(::getpid(), SIGSTOP);
    retake();
}

void Terminal_session::retake() {
    if (!active_) return;
    // The shell may have changed the modes while the job was stopped; those are the ones to give back.
    termios now{};
    if (::tcgetattr(input_fd_, &now) == 0 && (now.c_lflag & ICANON) != 0) saved_ = now;
    enter_raw_mode();
}

Terminal_session::~Terminal_session() {
    restore();
    if (signal_pipe_[0] >= 0) ::close(signal_pipe_[0]);
}

void Terminal_session::restore() {
    if (!active_) return;
    active_ = false;
    if (!leave_prefix_.empty()) write(leave_prefix_);
    write(leave_sequence);
    ::tcsetattr(input_fd_, TCSADRAIN, &saved_);
    restore_signals();
}

void Terminal_session::restore_signals() {
    for (int i = 0; i < signal_count; ++i) ::sigaction(handled_signals[i], &saved_actions_[i], nullptr);
    g_signal_pipe.store(-1);
    if (signal_pipe_[1] >= 0) ::close(signal_pipe_[1]);
    signal_pipe_[1] = -1;
}

Terminal_session::Signals Terminal_session::take_signals() {
    Signals s;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(signal_pipe_[0], buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const int sig = buffer[i];
            if (sig == SIGWINCH)
                s.resized = true;
            else if (sig == SIGTSTP)
                s.stop = true;
            else if (sig == SIGCONT)
                s.continued = true;
            else if (s.quit_signal == 0)
                s.quit_signal = sig;
        }
    }
    return s;
}

bool Terminal_session::write(std::string_view data) {
    if (!lost_ && !write_all(output_fd_, data)) lost_ = true;
    return !lost_;
}

} // namespace platform
