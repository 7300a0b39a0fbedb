// A recorder makes a file from a run: it watches the machine (frames,
// speaker tones, the end) and completes its file when the program ends.
// Each recorder declares itself in one entry, `const Recorder_entry
// NAME_recording`, defined in its own sources: its name, the settings it
// reads and how to make it. A kob_recorder(NAME ...) line in
// platform/record/CMakeLists.txt builds it and puts the entry in the
// recorder table.
//
// KOB_RECORD is shared: the table owns its row, and the ending of its file
// name chooses the recorder (each entry names the endings it makes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/settings.h"
#include "platform/record/output_file.h"

namespace platform::record {

class Recorder : public pc::Machine_observer {
public:
    // After on_exit: empty when the file was written, else why not (one line).
    virtual const std::string& error() const = 0;
    // How to stop the run (from any thread) once the file cannot be
    // completed, so that a failed write ends the run at once.
    virtual void on_failure(std::function<void()> stop_run) = 0;
    // Size of the file so far (any thread).
    virtual std::uint64_t bytes_written() const = 0;
};

struct Recorder_entry {
    const char* name;
    // The endings of a KOB_RECORD file name that this recorder makes
    // (".gif"), and what it makes of them, for the documentation
    // ("an animated GIF"); none when it does not read KOB_RECORD.
    std::span<const char* const> record_endings;
    const char* record_help;
    // Its own rows.
    std::span<const pc::Setting> settings;
    // Throws Settings_error with a one-line message when the settings ask
    // it for a file that the installed libraries cannot make; null when
    // there is nothing to look at beyond the rows.
    void (*check)(const pc::Settings& settings);
    // The recorder the settings ask for, or null when they ask for none.
    // Throws std::runtime_error with a one-line message when it cannot
    // start; no file is left then.
    std::unique_ptr<Recorder> (*create)(const pc::Settings& settings);
};

// Every recorder this build has.
std::span<const Recorder_entry* const> recorder_table();

// The recordings' rows: KOB_RECORD (when an entry makes KOB_RECORD files),
// then every entry's own.
std::span<const pc::Setting> recording_settings();

// The KOB_RECORD file when its name ends in one of `entry`'s endings, else
// empty.
std::string record_path(const pc::Settings& settings, const Recorder_entry& entry);

// What a recording does with a file at its name: replaces the one that was
// there at the start with KOB_OVERWRITE=1, else never replaces one.
Output_file::Existing existing_file_rule(const pc::Settings& settings);

// Every entry's check: throws Settings_error before anything starts.
void check_recording_settings(const pc::Settings& settings);

} // namespace platform::record
