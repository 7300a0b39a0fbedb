/*
 * Keeps keys in a ring in order of arrival; getch hands out an extended key over two calls, the 0
 * first and then its scan code.
 */
#include "platform/pc/keyboard.h"

namespace platform::pc {

bool Keyboard::push(Key key) {
    if (count_ == capacity) return false;
    keys_[(head_ + count_) % capacity] = key;
    ++count_;
    return true;
}

int Keyboard::getch() {
    if (pending_scan_) {
        pending_scan_ = false;
        return scan_;
    }
    if (count_ == 0) return -1;
    const Key key = keys_[head_];
    head_ = (head_ + 1) % capacity;
    --count_;
    if (key.code == 0) {
        pending_scan_ = true;
        scan_ = key.scan;
    }
    return key.code;
}

} // namespace platform::pc
