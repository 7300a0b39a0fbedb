// The headless host: nothing is shown; the program runs on this thread.
#include "platform/hosts/host.h"

namespace platform {

namespace {

class Headless_host : public Host {
public:
    int run(Machine& machine, const Program& program) override { return run_on_machine(machine, program); }
};

} // namespace

std::unique_ptr<Host> create_headless_host(const Settings&) { return std::make_unique<Headless_host>(); }

} // namespace platform
