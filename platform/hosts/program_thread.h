// The program of a window or terminal host runs on a thread of its own
// while the host's thread shows the machine and feeds it input.
#pragma once

#include <exception>
#include <functional>
#include <thread>

#include "platform/hosts/host.h"

namespace platform::hosts {

class Program_thread {
public:
    // Starts `program` on `machine`; `ended` is called on the program's
    // thread once the program has ended.
    Program_thread(pc::Machine& machine, const Program& program, std::function<void()> ended);
    // However the host's loop ends, the program is asked to quit (ESC until
    // it ends) and waited for.
    ~Program_thread();
    Program_thread(const Program_thread&) = delete;
    Program_thread& operator=(const Program_thread&) = delete;

    // Waits for the program's end; returns its status or rethrows what it threw.
    int join();

private:
    pc::Machine& machine_;
    std::thread thread_;
    int status_ = 0;
    std::exception_ptr error_;
};

} // namespace platform::hosts
