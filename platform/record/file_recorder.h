// A recorder that makes one file: its error, its size so far and its way
// of stopping the run are those of its Output_file, for every recorder
// alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/record/output_file.h"
#include "platform/record/recorder.h"

namespace platform::record {

class File_recorder : public Recorder {
public:
    const std::string& error() const override { return error_; }
    void on_failure(std::function<void()> stop_run) override { file_.on_failure(std::move(stop_run)); }
    std::uint64_t bytes_written() const override { return file_.bytes_written(); }

protected:
    // Throws Output_file_error when the file cannot be created.
    File_recorder(const std::string& path, Output_file::Existing existing) : file_(path, existing) {}

    Output_file file_;  // made first and closed last: the recorder's writers go before it
    std::string error_; // set by on_exit
};

} // namespace platform::record
