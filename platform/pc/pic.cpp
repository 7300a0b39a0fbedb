/*
 * Counts matching command bytes through a captureless port callback, which reaches the controller
 * by pointer.
 */
#include "platform/pc/pic.h"

namespace platform::pc {

void Pic8259::attach_ports(Port_table& ports) {
    ports.claim(command_port, this, nullptr, [](void* pic, word, byte value, std::int64_t) {
        if (value == end_of_interrupt) ++static_cast<Pic8259*>(pic)->ends_of_interrupt_;
    });
}

} // namespace platform::pc
