// Holds a text terminal for the length of a run: raw input, the alternate
// screen, the cursor hidden, autowrap off; signals arrive as bytes on a
// pipe. Output never blocks: it goes through a non-blocking descriptor of
// the session's own, and what the terminal has not taken yet waits in the
// session. Everything is put back as it was when the session ends.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hosts/signal_pipe.h"
#include "platform/picture/rect.h"

namespace platform::hosts {

// The size in cells (width columns, height rows) of the terminal on `fd`,
// if it is one that knows its size.
std::optional<picture::Size> query_terminal_size(int fd);

// Writes all of `data` to `fd`, which may be non-blocking, waiting while
// it is full. Returns false on an error, or once the terminal has taken
// nothing for `stall_limit_ms` (with none, it waits as long as it takes).
bool write_all(int fd, std::string_view data, std::optional<int> stall_limit_ms = std::nullopt);

class Terminal_session {
public:
    // Takes the terminal on the two descriptors. Throws std::runtime_error
    // when it cannot; the terminal is left as it was then. One session at
    // a time.
    Terminal_session(int input_fd, int output_fd);
    ~Terminal_session();
    Terminal_session(const Terminal_session&) = delete;
    Terminal_session& operator=(const Terminal_session&) = delete;

    // Puts the terminal back: the main screen, the cursor shown, colours
    // reset, the saved terminal modes, the signal handlers. Once only. It
    // waits for the terminal to take the output only while the terminal
    // goes on taking some (restore_stall_limit_ms) and no further quit
    // signal comes; the modes and handlers come back in any case.
    void restore();
    static constexpr int restore_stall_limit_ms = 500;
    // Whether restore() got all of its output to the terminal.
    bool restored_fully() const { return restored_fully_; }
    // Bytes that restore() sends first, such as what deletes images.
    void set_leave_prefix(std::string bytes) { leave_prefix_ = std::move(bytes); }

    int input_fd() const { return input_fd_; }
    // Readable when a signal has come; take_signals reads it.
    int signal_fd() const { return signals_.read_fd(); }

    struct Signals {
        int quit_signal = 0; // SIGINT, SIGTERM or SIGHUP, the first one seen
        bool resized = false;
        bool stop = false;      // SIGTSTP: the user wants the job stopped
        bool continued = false; // SIGCONT: the job runs again
    };
    // The signals that came since the last call.
    Signals take_signals();

    // Job control: gives the terminal back as restore() does (the handlers
    // stay), stops the whole process, and once it is continued takes the
    // terminal again as at the start. The caller redraws everything then.
    // Nothing is stopped when a quit signal comes while the terminal takes
    // the output (take_signals has it).
    void stop_job();
    // Takes the terminal again (after the job was stopped by someone else).
    // Returns false, and counts the terminal as gone, when it cannot (the
    // terminal hung up).
    bool retake();

    // Sends `data` after what waits, as far as the terminal takes it now;
    // the rest waits. Returns false, and sends nothing more, once the
    // terminal is gone.
    bool write(std::string_view data);
    // Sends what waits as far as the terminal takes it now.
    bool flush();
    // Bytes written that the terminal has not taken yet.
    std::size_t output_pending() const { return pending_.size(); }
    // Writable (POLLOUT) when the terminal takes more; non-blocking.
    int output_fd() const { return writer_fd_; }
    // Waits in poll, together with the signals, until the terminal took
    // everything. False when it is gone, a quit signal came (take_signals
    // has it), or with a limit, it took nothing for `stall_limit_ms`.
    bool drain(std::optional<int> stall_limit_ms);
    bool lost() const { return lost_; }

private:
    static constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
    static constexpr int ignored_signals[] = {SIGPIPE};

    // Raw mode and the enter sequence; false (errno set) when the modes
    // cannot be set.
    bool enter_raw_mode();
    // Reads the signal pipe into pending_signals_; true when a quit signal
    // was among them.
    bool read_signals();

    int input_fd_;
    int output_fd_;
    int writer_fd_ = -1;
    bool own_writer_ = false;     // writer_fd_ was opened here
    int saved_output_flags_ = -1; // else: the output's flags before O_NONBLOCK
    termios saved_{};
    Signal_pipe signals_;
    Signals pending_signals_;
    bool active_ = false;
    bool lost_ = false;
    bool restored_fully_ = false;
    std::string pending_;
    std::string leave_prefix_;
};

} // namespace platform::hosts
