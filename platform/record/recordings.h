// The recordings the settings ask for, watching a machine for one run of a
// program.
#pragma once

#include <memory>
#include <vector>

#include "platform/record/recorder.h"

namespace platform {

class Recordings {
public:
    // Creates the files. Throws std::runtime_error with a one-line message
    // when one cannot be created; no file is left then.
    explicit Recordings(const Settings& settings);

    void attach(Machine& machine);
    // After the run: throws std::runtime_error with a one-line message when
    // a recording could not be completed.
    void check() const;

private:
    std::vector<std::unique_ptr<Recorder>> recorders_;
};

} // namespace platform
