// The system's requests to end as the ESC path: while a Quit_signals
// lives, each asks the machine to quit (ESC until the program ends), so
// that the program ends as it does on ESC, the recordings are completed
// and the trace gets its exit line. The run's status is then 128 + the
// signal's number. On Linux they are SIGTERM, SIGINT and SIGHUP
// (quit_signals_posix.cpp); on Windows the console's Ctrl+C and Ctrl+Break
// (as SIGINT), its closing (as SIGHUP) and the session's end (as SIGTERM)
// (quit_signals_win32.cpp).
#pragma once

#include <atomic>
#include <memory>

#include "platform/pc/machine.h"

namespace platform::hosts {

class Quit_signals {
public:
    // When the thread that acts on the signals starts. Until it does, a
    // signal that comes is kept, and acted on once it starts.
    enum class Watching { now, later };

    // Takes the signals (one Quit_signals at a time). Throws
    // std::runtime_error when it cannot.
    explicit Quit_signals(pc::Machine& machine, Watching watching = Watching::now);
    ~Quit_signals(); // gives the signals back
    // Starts the watching thread of one made with Watching::later (once).
    // Until a process starts its first thread, glibc takes no locks in
    // stdio: a host whose start-up reads files a character at a time
    // (Xlib's compose table) starts the watcher after that. On Windows the
    // system calls the handler on a thread of its own: nothing to start.
    void start_watching();
    Quit_signals(const Quit_signals&) = delete;
    Quit_signals& operator=(const Quit_signals&) = delete;

    // The first signal that came, or 0.
    int signal_number() const { return signal_.load(); }
    // The status of the run: 128 + the signal after one, else the program's.
    int status_for(int program_status) const {
        const int s = signal_number();
        return s != 0 ? 128 + s : program_status;
    }

private:
    // The first signal is kept; every one asks the machine to quit.
    void on_signal(int signal_number) {
        int none = 0;
        signal_.compare_exchange_strong(none, signal_number);
        machine_.request_quit_on_signal(signal_number);
    }

    struct Watch; // the system's part
    pc::Machine& machine_;
    std::atomic<int> signal_{0};
    std::unique_ptr<Watch> watch_;
};

} // namespace platform::hosts
