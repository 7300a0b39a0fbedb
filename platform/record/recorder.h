// A recorder makes a file from a run: it watches the machine (frames,
// speaker tones, the end) and completes its file when the program ends.
// Each recorder declares itself in one entry of the recorder table
// (recorder_table.cpp): its name, the settings it reads and how to make it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/settings.h"

namespace platform {

class Recorder : public Machine_observer {
public:
    // After on_exit: empty when the file was written, else why not (one line).
    virtual const std::string& error() const = 0;
    // How to stop the run (from any thread) once the file cannot be
    // completed, so that a failed write ends the run at once.
    virtual void on_failure(std::function<void()> stop_run) = 0;
};

struct Recorder_entry {
    const char* name;
    std::span<const Setting> settings;
    // The recorder the settings ask for, or null when they ask for none.
    // Throws std::runtime_error with a one-line message when it cannot
    // start; no file is left then.
    std::unique_ptr<Recorder> (*create)(const Settings& settings);
};

// Every recorder this build has.
std::span<const Recorder_entry* const> recorder_table();

} // namespace platform
