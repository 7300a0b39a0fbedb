// The headless host: nothing is shown; the program runs on this thread.
// SIGTERM, SIGINT and SIGHUP end it as ESC does.
#include "platform/hosts/host.h"
#include "platform/hosts/quit_signals.h"

namespace platform::hosts {

namespace {

class Headless_host : public Host {
public:
    int run(pc::Machine& machine, const Program& program) override {
        const Quit_signals signals(machine);
        return signals.status_for(run_on_machine(machine, program));
    }
};

} // namespace

extern const Host_entry headless_host = {
    "headless",
    {},
    {.interactive = false, .paced = false},
    [] { return true; },
    "",
    [](const pc::Settings&) -> std::unique_ptr<Host> { return std::make_unique<Headless_host>(); },
};

} // namespace platform::hosts
