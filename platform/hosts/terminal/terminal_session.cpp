#include "platform/hosts/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform::hosts {

namespace {

// The alternate screen, autowrap off (a write in the last column cannot
// scroll), the cursor hidden.
constexpr std::string_view enter_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// End any synchronized update, reset colours, clear (for terminals
// without an alternate screen, such as the Linux console, where the
// picture would stay), autowrap on, cursor shown, the main screen back.
constexpr std::string_view leave_sequence = "\x1b[?2026l\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";

} // namespace

std::optional<picture::Size> query_terminal_size(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return picture::Size{ws.ws_col, ws.ws_row};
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
    : input_fd_(input_fd),
      output_fd_(output_fd),
      signals_(caught_signals, ignored_signals, "the terminal is already in use by this program") {
    if (::tcgetattr(input_fd_, &saved_) != 0)
        throw std::runtime_error(std::string("cannot read the terminal's modes: ") + std::strerror(errno));
    // The terminal opened anew is a descriptor of our own, non-blocking
    // without making the shell's one so; where that cannot be, the
    // output itself is made non-blocking until the end.
    const std::string self = "/proc/self/fd/" + std::to_string(output_fd_);
    writer_fd_ = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    own_writer_ = writer_fd_ >= 0;
    if (!own_writer_) {
        writer_fd_ = output_fd_;
        saved_output_flags_ = ::fcntl(output_fd_, F_GETFL);
        if (saved_output_flags_ >= 0) ::fcntl(output_fd_, F_SETFL, saved_output_flags_ | O_NONBLOCK);
    }
    if (!enter_raw_mode()) {
        const int error = errno;
        if (own_writer_) ::close(writer_fd_);
        if (saved_output_flags_ >= 0) ::fcntl(output_fd_, F_SETFL, saved_output_flags_);
        throw std::runtime_error(std::string("cannot put the terminal into raw mode: ") + std::strerror(error));
    }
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
    // TCSANOW: waiting for the output to drain could wait for ever on a
    // terminal that does not read; output already written keeps its form.
    if (::tcsetattr(input_fd_, TCSANOW, &raw) != 0) return false;
    active_ = true;
    write(enter_sequence);
    return true;
}

void Terminal_session::stop_job() {
    if (!active_) return;
    if (!leave_prefix_.empty()) write(leave_prefix_);
    write(leave_sequence);
    if (!drain(std::nullopt)) return;
    ::tcsetattr(input_fd_, TCSANOW, &saved_);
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

Terminal_session::~Terminal_session() {
    restore();
    if (own_writer_) ::close(writer_fd_);
}

void Terminal_session::restore() {
    if (!active_) return;
    active_ = false;
    drain(restore_stall_limit_ms); // the frame under way
    std::string leave;
    if (!pending_.empty()) {
        // The terminal stopped taking a frame: the rest of it is dropped,
        // and ST ends any sequence it was cut in.
        pending_.clear();
        leave = "\x1b\\";
    }
    leave += leave_prefix_;
    leave += leave_sequence;
    write(leave);
    restored_fully_ = drain(restore_stall_limit_ms);
    pending_.clear();
    ::tcsetattr(input_fd_, TCSANOW, &saved_);
    if (saved_output_flags_ >= 0) ::fcntl(output_fd_, F_SETFL, saved_output_flags_);
    signals_.give_back();
}

bool Terminal_session::read_signals() {
    bool quit = false;
    unsigned char buffer[64];
    for (std::size_t n; (n = signals_.read(buffer)) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            const int sig = buffer[i];
            if (sig == SIGWINCH) {
                pending_signals_.resized = true;
            } else if (sig == SIGTSTP) {
                pending_signals_.stop = true;
            } else if (sig == SIGCONT) {
                pending_signals_.continued = true;
            } else {
                quit = true;
                if (pending_signals_.quit_signal == 0) pending_signals_.quit_signal = sig;
            }
        }
    }
    return quit;
}

Terminal_session::Signals Terminal_session::take_signals() {
    read_signals();
    const Signals s = pending_signals_;
    pending_signals_ = Signals{};
    return s;
}

bool Terminal_session::write(std::string_view data) {
    if (lost_) return false;
    pending_.append(data);
    return flush();
}

bool Terminal_session::flush() {
    while (!lost_ && !pending_.empty()) {
        const ssize_t n = ::write(writer_fd_, pending_.data(), pending_.size());
        if (n > 0)
            pending_.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            lost_ = true;
    }
    if (lost_) pending_.clear();
    return !lost_;
}

bool Terminal_session::drain(std::optional<int> stall_limit_ms) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point progress = Clock::now();
    for (;;) {
        const std::size_t before = pending_.size();
        if (!flush()) return false;
        if (pending_.empty()) return true;
        if (pending_.size() < before) progress = Clock::now();
        int timeout_ms = -1;
        if (stall_limit_ms) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progress).count();
            if (waited >= *stall_limit_ms) return false;
            timeout_ms = static_cast<int>(*stall_limit_ms - waited);
        }
        pollfd fds[2] = {{writer_fd_, POLLOUT, 0}, {signals_.read_fd(), POLLIN, 0}};
        if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return false;
        if ((fds[1].revents & POLLIN) != 0 && read_signals()) return false;
    }
}

} // namespace platform::hosts
