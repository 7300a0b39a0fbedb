/*
 * Builds the quoted text byte by byte: a newline becomes \x0A, while bytes from 0x80 up pass
 * unchanged, so UTF-8 letters stay readable.
 */
#include "platform/pc/quoted.h"

#include <cstdio>

namespace platform::pc {

std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (const unsigned char c : value) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace platform::pc
