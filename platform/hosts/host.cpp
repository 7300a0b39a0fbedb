/*
 * Finishes the machine while its scope still holds, then passes the program's status back.
 */
#include "platform/hosts/host.h"

namespace platform::hosts {

int run_on_machine(pc::Machine& machine, const Program& program) {
    pc::Machine_scope scope(machine);
    const int status = program.main(program.argc, program.argv);
    machine.finish(status);
    return status;
}

} // namespace platform::hosts
