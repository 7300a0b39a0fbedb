// The recordings the settings ask for, watching a machine for one run of a
// program.
#pragma once

#include <memory>
#include <vector>

#include "platform/record/recorder.h"
#include "platform/record/recording_progress.h"

namespace platform::record {

class Recordings {
public:
    // Creates the files. Throws std::runtime_error with a one-line message
    // when one cannot be created; no file is left then. With `unwatched`
    // (a host that shows nothing) and standard error a terminal, a progress
    // line is shown there while the recordings run.
    Recordings(const pc::Settings& settings, bool unwatched);

    void attach(pc::Machine& machine);
    // After the run: throws std::runtime_error with a one-line message when
    // a recording could not be completed.
    void check() const;

private:
    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::unique_ptr<Recording_progress> progress_;
};

} // namespace platform::record
