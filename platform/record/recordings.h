// The recordings the settings ask for (KOB_RECORD, KOB_WAV), watching a
// machine for one run of a program.
#pragma once

#include <memory>

#include "platform/record/gif_recorder.h"
#include "platform/pc/machine.h"
#include "platform/pc/settings.h"
#include "platform/record/wav_recorder.h"

namespace platform {

class Recordings {
public:
    // Creates the files. Throws std::runtime_error with a one-line message
    // when one cannot be created or text mode's font cannot be read; no
    // file is left then.
    explicit Recordings(const Settings& settings);

    void attach(Machine& machine);
    // After the run: throws std::runtime_error with a one-line message when
    // a recording could not be completed.
    void check() const;

private:
    std::unique_ptr<Gif_recorder> gif_;
    std::unique_ptr<Wav_recorder> wav_;
};

} // namespace platform
