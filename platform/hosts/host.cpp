#include "platform/hosts/host.h"

namespace platform {

int run_on_machine(Machine& machine, const Program& program) {
    Machine_scope scope(machine);
    const int status = program.main(program.argc, program.argv);
    machine.finish(status);
    return status;
}

} // namespace platform
