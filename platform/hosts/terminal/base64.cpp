/*
 * Appends bytes as base64 text, three bytes to four digits, growing the string once at the start.
 */
#include "platform/hosts/terminal/base64.h"

namespace platform::hosts {

void append_base64(std::string& out, const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left and the missing bits count as zero: "Ma" becomes "TWE=" and "M"
    // becomes "TQ==". Empty input appends nothing.
    if (i < size) {
        const bool two = i + 1 < size;
        const unsigned v = (unsigned{data[i]} << 16) | (two ? unsigned{data[i + 1]} << 8 : 0u);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

} // namespace platform::hosts
