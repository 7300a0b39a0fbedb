// Placeholder until the terminal host lands.
#include <stdexcept>

#include "platform/host.h"

namespace platform {

std::unique_ptr<Host> create_terminal_host(const Settings&) {
    throw std::runtime_error("the terminal host is not available in this build; use KOB_HOST=headless");
}

} // namespace platform
