/*
 * Runs the program on its own thread and hands its status or exception to the thread that calls
 * join().
 */
#include "platform/hosts/program_thread.h"

#include <pthread.h>

#include <utility>

namespace platform::hosts {

Program_thread::Program_thread(pc::Machine& machine, const Program& program, std::function<void()> ended)
    : machine_(machine) {
    thread_ = std::thread([this, &program, ended = std::move(ended)] {
        pthread_setname_np(pthread_self(), "machine"); // for top, perf and the benchmarks
        try {
            status_ = run_on_machine(machine_, program);
        } catch (...) {
            error_ = std::current_exception();
        }
        // Called after status_ or error_ is set, so whoever it wakes can join at once.
        ended();
    });
}

Program_thread::~Program_thread() {
    // After join() the thread is no longer joinable, and no quit is asked for.
    if (!thread_.joinable()) return;
    machine_.request_quit();
    thread_.join();
}

int Program_thread::join() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    return status_;
}

} // namespace platform::hosts
