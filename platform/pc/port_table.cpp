/*
 * Turns a port access into one call of the claiming device's function. claim() fills the table
 * that the inline read and write look ports up in. Slot 0 belongs to the open bus, so a claimed
 * port's slot is never 0.
 */
#include "platform/pc/port_table.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace platform::pc {

namespace {

byte read_open_bus(void*, word, std::int64_t) { return Port_table::open_bus; }
void write_nowhere(void*, word, byte, std::int64_t) {}

[[noreturn]] void refuse(word port, const char* why) {
    char message[64];
    std::snprintf(message, sizeof message, "port %03Xh %s", static_cast<unsigned>(port), why);
    throw std::logic_error(message);
}

} // namespace

Port_table::Port_table()
    : slot_of_(std::size_t{1} << 16, unclaimed),
      handlers_{{nullptr, read_open_bus, write_nowhere}} {}

void Port_table::claim(word port, void* device, Reader reader, Writer writer) {
    if (claimed(port)) refuse(port, "is claimed twice");
    // Slots are one byte: with the open bus in 0 and devices in 1 to 255, the next index would not
    // fit.
    if (handlers_.size() > std::numeric_limits<std::uint8_t>::max()) refuse(port, "finds the port table full");
    slot_of_[port] = static_cast<std::uint8_t>(handlers_.size());
    handlers_.push_back(
        {device, reader != nullptr ? reader : read_open_bus, writer != nullptr ? writer : write_nowhere});
}

} // namespace platform::pc
