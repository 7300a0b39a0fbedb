// Signals as bytes on a wake-up pipe: while a Signal_pipe lives, each
// caught signal puts its number in the pipe (all a handler may safely do),
// and a thread or a poll loop reads them when it can. One at a time in a
// process.
#pragma once

#include <csignal>
#include <span>
#include <utility>
#include <vector>

#include "platform/hosts/wake_pipe.h"

namespace platform::hosts {

class Signal_pipe : public Wake_pipe {
public:
    // Catches `caught` and ignores `ignored`. Throws std::runtime_error:
    // `busy_message` while another Signal_pipe lives, or when there is no pipe.
    Signal_pipe(std::span<const int> caught, std::span<const int> ignored, const char* busy_message);
    ~Signal_pipe(); // gives the signals back
    Signal_pipe(const Signal_pipe&) = delete;
    Signal_pipe& operator=(const Signal_pipe&) = delete;

    // Gives the signals their earlier handlers now; the pipe stays open,
    // for a byte of one's own such as a reader's stop.
    void give_back();

private:
    std::vector<std::pair<int, struct sigaction>> saved_;
    bool given_back_ = false;
};

} // namespace platform::hosts
