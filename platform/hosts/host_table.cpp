// The host table itself, host_table(), is made by CMake from the kob_host
// declarations in platform/hosts/CMakeLists.txt (cmake/plugins.cmake).
#include "platform/hosts/host.h"

#include "platform/pc/entry_table.h"

namespace platform::hosts {

const Host_entry* find_host(std::string_view name) { return pc::find_entry(host_table(), name); }

} // namespace platform::hosts
