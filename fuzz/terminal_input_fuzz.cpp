// The terminal input decoder: bytes give the same events however the
// terminal splits them into reads; once the escape wait has passed,
// nothing is held back; and text without escape sequences comes out as one
// key per byte, in order.
#include <algorithm>
#include <vector>

#include "check.h"
#include "platform/hosts/terminal/terminal_input.h"

using namespace platform::hosts;

namespace {

// Every read is given this one time, so no wait can run out between two reads and only the
// splitting differs.
constexpr std::int64_t start_ns = 1'000'000'000;

// Feeds the pieces between the cuts and then the tail to a fresh decoder, so nothing carries over
// from one call to the next. The cuts must ascend and not pass size: cuts 2 and 5 of 8 bytes give
// reads of 2, 3 and 3 bytes.
std::vector<Terminal_event> decode(const char* bytes, std::size_t size, const std::vector<std::size_t>& cuts) {
    Terminal_input input;
    std::vector<Terminal_event> events;
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        input.feed(bytes + at, cut - at, start_ns, events);
        at = cut;
    }
    input.feed(bytes + at, size - at, start_ns, events);
    // A deadline means that the decoder still holds bytes that may begin a sequence. Expiring at
    // exactly the deadline must already release them.
    if (const auto deadline = input.deadline_ns()) {
        fuzz::require(*deadline <= start_ns + Terminal_input::escape_wait_ns, "the wait for a sequence is bounded");
        input.expire(*deadline, events);
    }
    fuzz::require(!input.deadline_ns().has_value(), "nothing is held once the wait has passed");
    return events;
}

} // namespace

// Decodes the same bytes once in a single read and once in pieces, and compares the events. Plain
// text is also checked byte by byte against the expected events.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses where the reads end.
    const unsigned seed = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;
    std::vector<std::size_t> cuts;
    // Cuts fall strictly inside the text, in ascending order as decode needs. Seed 1 cuts at 5,
    // 12, 19 and so on; a seed divisible by 5 makes no cuts.
    for (std::size_t i = 1; i < n; ++i)
        if (((i * 131 + seed * 17) % 7) < (seed % 5)) cuts.push_back(i);

    const std::vector<Terminal_event> whole = decode(bytes, n, {});
    const std::vector<Terminal_event> split = decode(bytes, n, cuts);
    fuzz::require(whole == split, "the same events however the bytes are split into reads");
    fuzz::require(whole.size() <= n, "no more events than bytes");
    for (const Terminal_event& e : whole)
        if (e.kind == Terminal_event::Kind::key) fuzz::require(e.key.code != 0 || e.key.scan != 0, "a key is a key");

    // True for no bytes at all as well, in which case there must be no events.
    const bool plain = std::all_of(bytes, bytes + n, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b != 0 && b != 0x1B && b < 0x80;
    });
    if (plain) {
        // Checked before the loop, which uses the byte's position as the index of its event.
        fuzz::require(whole.size() == n, "one event for each byte of plain text");
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x03) {
                fuzz::require(whole[i].kind == Terminal_event::Kind::quit, "Ctrl+C asks to quit");
            } else if (b == 0x13) {
                fuzz::require(whole[i].kind == Terminal_event::Kind::pause, "Ctrl+S is the pause key");
            } else if (b == 0x1A) {
                fuzz::require(whole[i].kind == Terminal_event::Kind::stop_job, "Ctrl+Z stops the job");
            } else {
                // The DEL byte is expected as code 8, backspace; other bytes keep their own value.
                const byte expected = b == 0x7F ? 8 : b;
                fuzz::require(whole[i].kind == Terminal_event::Kind::key && whole[i].key.code == expected,
                              "plain text keys in the order typed");
            }
        }
    }
    return 0;
}
