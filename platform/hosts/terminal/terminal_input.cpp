/*
 * Incoming bytes are collected in a buffer, and one parser, run over it from the start, turns what
 * it can into events and erases what it used. What stays is an unfinished escape sequence or UTF-8
 * character, which waits for more bytes. The caller is given the time at which that wait ends and
 * then has to call expire, which runs the same parser in its final pass and so settles the rest as
 * single bytes.
 */
#include "platform/hosts/terminal/terminal_input.h"

#include <cstdlib>

#include "platform/picture/cp437.h"
#include "platform/pc/pc_keys.h"

namespace platform::hosts {

namespace {

constexpr char esc = 0x1B;
constexpr byte ctrl_c = 0x03;
constexpr byte del = 0x7F; // what most terminals send for Backspace

Terminal_event key_event(pc::Key key) { return {Terminal_event::Kind::key, key}; }

// Takes all bytes below 80h, not just the controls: printable characters go through the default
// case too. So does ESC, which is why the parser may dereference the result for it without a
// check.
std::optional<Terminal_event> control_key(byte c) {
    switch (c) {
    case ctrl_c: return Terminal_event{Terminal_event::Kind::quit, {}};
    case 0x13: return Terminal_event{Terminal_event::Kind::pause, {}};    // Ctrl+S
    case 0x1A: return Terminal_event{Terminal_event::Kind::stop_job, {}}; // Ctrl+Z
    case 0x00: return std::nullopt;
    case del: return key_event(pc_key(pc::Pc_key::backspace));
    // Ctrl with \ ] ^ _ types 1Ch..1Fh, on the key of that character.
    case 0x1C:
    case 0x1D:
    case 0x1E:
    // Adding 40h gives the character typed with Ctrl: 1Ch + 40h = 5Ch, the backslash, whose scan
    // code goes with code 1Ch.
    case 0x1F: return key_event(pc::Key{c, pc::scan_code_for(static_cast<byte>(c + 0x40))});
    default: return key_event(pc::character_key(c));
    }
}

// The "CSI n ~" keys by n.
std::optional<pc::Pc_key> tilde_key(int n) {
    switch (n) {
    case 1:
    case 7: return pc::Pc_key::home;
    case 2: return pc::Pc_key::insert;
    case 3: return pc::Pc_key::del;
    case 4:
    case 8: return pc::Pc_key::end;
    case 5: return pc::Pc_key::page_up;
    case 6: return pc::Pc_key::page_down;
    // The numbers skip 16 and 22, so the amount to subtract grows after each gap: 15 - 10 = 5, 17
    // - 11 = 6, 23 - 12 = 11.
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return pc::function_key(n - 10); // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return pc::function_key(n - 11); // F6..F10
    case 23:
    case 24: return pc::function_key(n - 12); // F11, F12
    default: return std::nullopt;
    }
}

// The keys that end in a letter: "CSI A", "SS3 P", ...
std::optional<pc::Pc_key> letter_key(char final_byte) {
    switch (final_byte) {
    case 'A': return pc::Pc_key::up;
    case 'B': return pc::Pc_key::down;
    case 'C': return pc::Pc_key::right;
    case 'D': return pc::Pc_key::left;
    case 'H': return pc::Pc_key::home;
    case 'F': return pc::Pc_key::end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return pc::function_key(1 + (final_byte - 'P')); // F1..F4
    case 'Z': return pc::Pc_key::shift_tab;
    default: return std::nullopt;
    }
}

void add_extended(std::optional<pc::Pc_key> key, std::vector<Terminal_event>& events) {
    // F12 is kept for the host; unknown sequences are dropped.
    if (key == pc::Pc_key::f12)
        events.push_back(Terminal_event{Terminal_event::Kind::screenshot, {}});
    else if (key)
        events.push_back(key_event(pc_key(*key)));
}

// Gives 0 for a byte that cannot start a character: 80h..BFh continue one, C0h and C1h would only
// begin overlong forms, and F5h and up lie beyond U+10FFFF.
std::size_t utf8_sequence_length(byte lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

void Terminal_input::feed(const char* data, std::size_t size, std::int64_t now_ns,
                          std::vector<Terminal_event>& events) {
    pending_.append(data, size);
    parse(false, events);
    // A rest no longer than the new data began within it, so its wait starts now. A longer one
    // began earlier and keeps its time: after a held ESC, a lone "[" leaves 2 bytes against 1
    // read.
    if (!pending_.empty() && pending_.size() <= size) pending_since_ns_ = now_ns;
}

std::optional<std::int64_t> Terminal_input::deadline_ns() const {
    if (pending_.empty()) return std::nullopt;
    return pending_since_ns_ + escape_wait_ns;
}

void Terminal_input::expire(std::int64_t now_ns, std::vector<Terminal_event>& events) {
    // Agrees with deadline_ns to the nanosecond: a call exactly at the deadline already ends the
    // wait.
    if (pending_.empty() || now_ns < pending_since_ns_ + escape_wait_ns) return;
    parse(true, events);
}

// The index i stands at the first byte not yet used. Leaving the loop early keeps the bytes from i
// on for the next call; the final pass has no early way out, so it empties the buffer.
void Terminal_input::parse(bool final_pass, std::vector<Terminal_event>& events) {
    std::size_t i = 0;
    const std::size_t n = pending_.size();
    auto at = [&](std::size_t k) { return static_cast<byte>(pending_[k]); };
    while (i < n) {
        const byte c = at(i);
        if (c == esc) {
            if (i + 1 >= n) {
                if (!final_pass) break;
                events.push_back(*control_key(c));
                ++i;
                continue;
            }
            const char kind = pending_[i + 1];
            std::size_t end = 0; // one past the sequence; 0: unfinished
            if (kind == '[') {
                std::size_t k = i + 2;
                if (k < n && pending_[k] == '[') { // Linux console F1..F5: CSI [ A..E
                    if (k + 1 < n) {
                        const char f = pending_[k + 1];
                        if (f >= 'A' && f <= 'E') add_extended(pc::function_key(1 + (f - 'A')), events);
                        end = k + 2;
                    }
                } else {
                    while (k < n && at(k) >= 0x30 && at(k) <= 0x3F) ++k; // parameters
                    while (k < n && at(k) >= 0x20 && at(k) <= 0x2F) ++k; // intermediates
                    if (k < n) {
                        if (at(k) >= 0x40 && at(k) <= 0x7E) {
                            const std::string params = pending_.substr(i + 2, k - i - 2);
                            const char f = pending_[k];
                            // atoi stops at the semicolon, so "3;5~" is plain Delete, and no
                            // number at all gives 0, which is no key. A letter counts only bare or
                            // after "1;": a cursor position report such as "24;80R" would
                            // otherwise pass for F3.
                            if (f == '~') {
                                add_extended(tilde_key(std::atoi(params.c_str())), events);
                            } else if (params.empty() || params.rfind("1;", 0) == 0) {
                                add_extended(letter_key(f), events); // modifiers are not told apart
                            }
                            end = k + 1;
                        } else {
                            end = k; // broken off: the bytes from k on are keys
                        }
                    }
                }
            } else if (kind == '_' || kind == 'P' || kind == ']') {
                // A string the terminal sent (a late answer to a question
                // about graphics), up to ST or BEL: dropped.
                for (std::size_t k = i + 2; k < n && end == 0; ++k) {
                    // An ESC that is the last byte held does not end the string yet, as its
                    // backslash may still come; the next pass scans the string again from its
                    // start.
                    if (pending_[k] == '\a')
                        end = k + 1;
                    else if (pending_[k] == esc && k + 1 < n && pending_[k + 1] == '\\')
                        end = k + 2;
                }
            } else if (kind == 'O') {
                if (i + 2 < n) {
                    add_extended(letter_key(pending_[i + 2]), events);
                    end = i + 3;
                }
            } else {
                // ESC and then another key, pressed quickly.
                events.push_back(*control_key(c));
                // Only the ESC is used up. The next byte is looked at afresh, so ESC ESC [ A gives
                // the ESC key and then cursor up.
                ++i;
                continue;
            }
            if (end == 0) {
                if (!final_pass) break;
                // The rest never came: the ESC key, then the bytes as keys.
                events.push_back(*control_key(c));
                ++i;
                continue;
            }
            i = end;
            continue;
        }
        if (c < 0x80) {
            if (auto e = control_key(c)) events.push_back(*e);
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(c);
        if (length == 0) {
            ++i; // not the start of a character
            continue;
        }
        if (i + length > n) {
            if (!final_pass) break;
            // Dropping the first byte alone is enough: continuation bytes after it start no
            // character and are skipped in turn.
            ++i;
            continue;
        }
        // The first byte keeps 5, 4 or 3 bits of its own and each further byte adds 6: E2h 96h 80h
        // gives 2, 16h and 0, which is U+2580.
        char32_t u = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            valid = valid && (at(i + k) & 0xC0) == 0x80;
            u = (u << 6) | (at(i + k) & 0x3F);
        }
        if (!valid) {
            // Moves on by one byte, not by the whole length, so that a plain key after a broken
            // character is still seen.
            ++i;
            continue;
        }
        const int code = picture::unicode_to_cp437(u);
        // Only codes in the upper half of the code page become keys, with scan code 0; other
        // characters are used up without an event.
        if (code >= 0x80) events.push_back(key_event(pc::Key{static_cast<byte>(code), 0}));
        i += length;
    }
    pending_.erase(0, i);
}

} // namespace platform::hosts
