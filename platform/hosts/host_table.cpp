// The host table: one line a host. A host that this build leaves out (its
// libraries were not found) has no line.
#include "platform/hosts/host.h"

namespace platform {

extern const Host_entry window_host, terminal_host, headless_host;

namespace {

const Host_entry* const entries[] = {
#if KOB_HAVE_WINDOW
    &window_host,
#endif
#if KOB_HAVE_TERMINAL
    &terminal_host,
#endif
    &headless_host,
};

} // namespace

std::span<const Host_entry* const> host_table() { return entries; }

const Host_entry* find_host(std::string_view name) {
    for (const Host_entry* e : entries)
        if (name == e->name) return e;
    return nullptr;
}

} // namespace platform
