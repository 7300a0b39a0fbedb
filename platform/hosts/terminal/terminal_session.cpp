#include "platform/hosts/terminal/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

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

Terminal_session::Terminal_session(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd),
      signals_(caught_signals, ignored_signals, "the terminal is already in use by this program") {
    if (::tcgetattr(input_fd_, &saved_) != 0)
        throw std::runtime_error(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    if (!enter_raw_mode())
        throw std::runtime_error(std::string("cannot put the terminal into raw mode: ") + std::strerror(errno));
}

bool Terminal_session::enter_raw_mode() {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd_, TCSADRAIN, &raw) != 0) return false;
    active_ = true;
    write(enter_sequence);
    return true;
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

bool Terminal_session::retake() {
    if (!active_) return !lost_;
    // The shell may have changed the modes while the job was stopped; those are the ones to give back.
    termios now{};
    if (::tcgetattr(input_fd_, &now) == 0 && (now.c_lflag & ICANON) != 0) saved_ = now;
    if (!enter_raw_mode()) lost_ = true;
    return !lost_;
}

Terminal_session::~Terminal_session() { restore(); }

void Terminal_session::restore() {
    if (!active_) return;
    active_ = false;
    if (!leave_prefix_.empty()) write(leave_prefix_);
    write(leave_sequence);
    ::tcsetattr(input_fd_, TCSADRAIN, &saved_);
    signals_.give_back();
}

Terminal_session::Signals Terminal_session::take_signals() {
    Signals s;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t n = ::read(signals_.read_fd(), buffer, sizeof buffer);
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
