// KOB_KEYS: keys pressed at given machine times, "SECONDS:KEY,...".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/keyboard.h"

namespace platform::pc {

struct Scripted_key {
    std::int64_t t_ns;
    Key key;
};

class Key_script_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a script; items come out in time order (equal times keep their
// order). Throws Key_script_error naming the bad item.
std::vector<Scripted_key> parse_key_script(const std::string& script);

// The item of a script that presses `key` at its time, to the nanosecond
// ("12.345678901:x", "3:0x1B", "7.5:EXT:72").
std::string key_script_item(const Scripted_key& key);

} // namespace platform::pc
