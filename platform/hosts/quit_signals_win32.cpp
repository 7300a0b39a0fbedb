#include "platform/hosts/quit_signals.h"

#include <windows.h>

#include <csignal>
#include <mutex>
#include <stdexcept>

namespace platform::hosts {

namespace {

// The Linux signal each console event stands for, so that the status is
// the same: 130 after Ctrl+C.
constexpr int sighup = 1;
constexpr int sigterm = 15;

int signal_for(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return SIGINT;
    case CTRL_CLOSE_EVENT: return sighup;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return sigterm;
    default: return 0;
    }
}

// A program of the GUI subsystem started from a console is not attached to
// it, so the console's Ctrl+C would never reach it: it attaches to its
// parent's console when it has none (a console program already has its
// own, and one started from the desktop has no parent console: both
// attempts fail, harmlessly). Attaching may set the standard handles to
// the console's; those that were set already (redirected) are kept.
void attach_to_parent_console() {
    constexpr DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE kept[3];
    for (int i = 0; i < 3; ++i) kept[i] = GetStdHandle(streams[i]);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    for (int i = 0; i < 3; ++i) {
        if (kept[i] != nullptr && kept[i] != INVALID_HANDLE_VALUE) SetStdHandle(streams[i], kept[i]);
    }
}

} // namespace

// Windows calls the handler on a thread of its own; the live Quit_signals
// is reached under a lock, so that none is called while it goes away.
struct Quit_signals::Watch {
    static std::mutex mutex;
    static Quit_signals* live;

    static BOOL WINAPI on_event(DWORD event) {
        const int signal_number = signal_for(event);
        std::lock_guard lock(mutex);
        if (signal_number == 0 || live == nullptr) return FALSE;
        live->on_signal(signal_number);
        return TRUE;
    }
};

std::mutex Quit_signals::Watch::mutex;
Quit_signals* Quit_signals::Watch::live = nullptr;

Quit_signals::Quit_signals(pc::Machine& machine, Watching) : machine_(machine), watch_(std::make_unique<Watch>()) {
    {
        std::lock_guard lock(Watch::mutex);
        if (Watch::live != nullptr) throw std::runtime_error("the quit signals are already taken");
        Watch::live = this;
    }
    attach_to_parent_console();
    if (!SetConsoleCtrlHandler(&Watch::on_event, TRUE)) {
        std::lock_guard lock(Watch::mutex);
        Watch::live = nullptr;
        throw std::runtime_error("cannot take the console's Ctrl+C");
    }
}

void Quit_signals::start_watching() {}

Quit_signals::~Quit_signals() {
    SetConsoleCtrlHandler(&Watch::on_event, FALSE);
    std::lock_guard lock(Watch::mutex);
    Watch::live = nullptr;
}

} // namespace platform::hosts
