// The BIOS keyboard buffer: 16 keys of (character code, scan code), and
// the conio view of it (kbhit, getch with the two halves of an extended key).
#pragma once

#include <array>
#include <cstddef>

#include "platform/pc/types.h"

namespace platform::pc {

struct Key {
    byte code = 0; // character code; 0 for an extended key
    byte scan = 0; // PC scan code
};

class Keyboard {
public:
    static constexpr std::size_t capacity = 16;

    // Returns false (the key is lost, as on the PC) when the buffer is full.
    bool push(Key key);
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    // conio: a key waits, or the second half of an extended key does.
    bool kbhit() const { return count_ > 0 || pending_scan_; }
    // conio: the next character code, consuming it; 0 then the scan code
    // for an extended key. Returns -1 when nothing waits (callers check
    // kbhit first; the machine never lets getch reach this).
    int getch();

private:
    std::array<Key, capacity> keys_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    bool pending_scan_ = false;
    byte scan_ = 0;
};

} // namespace platform::pc
