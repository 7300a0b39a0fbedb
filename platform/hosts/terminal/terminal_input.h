// Terminal keyboard input as PC keys: bytes from a terminal in raw mode
// become character codes with their scan codes, and escape sequences of
// cursor and function keys become extended keys (code 0 and scan code).
// A lone ESC byte is told from the start of a sequence by a short wait.
// Ctrl+C asks the program to end; F12 is the host's screenshot key,
// Ctrl+S its pause key (the machine stops until Ctrl+S again) and Ctrl+Z
// stops the job, as in a shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/keyboard.h"

namespace platform::hosts {

struct Terminal_event {
    enum class Kind { key, quit, screenshot, pause, stop_job };
    Kind kind = Kind::key;
    pc::Key key;
    friend bool operator==(const Terminal_event& a, const Terminal_event& b) {
        return a.kind == b.kind && a.key.code == b.key.code && a.key.scan == b.key.scan;
    }
};

class Terminal_input {
public:
    // How long the rest of an escape sequence may take to arrive.
    static constexpr std::int64_t escape_wait_ns = 40'000'000;

    // Takes bytes read at host time `now_ns`; appends the events they end.
    void feed(const char* data, std::size_t size, std::int64_t now_ns, std::vector<Terminal_event>& events);

    // When an unfinished sequence is held, the host time at which it
    // counts as ended (a lone ESC).
    std::optional<std::int64_t> deadline_ns() const;

    // Ends what is held once its deadline has passed.
    void expire(std::int64_t now_ns, std::vector<Terminal_event>& events);

private:
    // Parses what is held; with `final_pass`, an unfinished sequence is not
    // waited for any longer.
    void parse(bool final_pass, std::vector<Terminal_event>& events);

    std::string pending_;
    std::int64_t pending_since_ns_ = 0;
};

} // namespace platform::hosts
