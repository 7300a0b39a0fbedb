// A file written under a temporary name beside its final path and renamed
// to that path once complete, so that a failed or abandoned recording
// leaves no partial file under the name asked for.
//
// The temporary file is made new (O_EXCL, never through a symbolic link),
// so nothing planted in a shared directory is written through, under a
// unique name of our own, "<path>.part-kob-XXXXXX", locked from its
// creation to its rename. The ones killed runs left (a regular file of
// ours under that pattern, with no other name, that no live run holds)
// are removed; any other file, "<path>.part" among them, is left alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/pc/os.h"

namespace platform::record {

class Output_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a run may write `path`: not an existing file other than a
// regular one (a device, a FIFO, a directory), nor one it may not replace
// (read-only, another user's in a sticky directory), in a directory that exists and
// may be written, with a name short enough for its temporary file (none
// when it is `written_in_place`). Throws Output_file_error ("cannot write
// "PATH": why").
void check_output_path(const std::string& path, bool written_in_place = false);

// Whether `file` is a name Output_file gives the temporary file of `path`.
bool is_temporary_file_of(const std::string& file, const std::string& path);

// Whether a regular file at `path` is one that must not be replaced: one
// without write permission (for root too, who could write it anyway).
bool is_read_only_file(const std::string& path);

class Output_file {
public:
    // What commit does when a file is at the path by then.
    enum class Existing {
        // The file that was there when this one was begun is replaced
        // (unless it became read-only); one that took the name meanwhile
        // is not: the file gets a numbered name ("name-2.wav"), with an error.
        replaced,
        // Never replaced: a numbered name, with an error.
        refused,
        // Never replaced: the first free numbered name, as a matter of course.
        numbered,
    };

    // Checks the path and creates the temporary file. Throws
    // Output_file_error when that is not possible.
    explicit Output_file(std::string path, Existing existing = Existing::replaced);
    ~Output_file(); // removes the temporary file unless committed
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    // Both do nothing once an error happened; error() then says which.
    void write(const void* data, std::size_t size);
    void seek(std::int64_t offset);

    // How to stop the run. Called on the thread that writes at the first
    // failure (at once if there was one already), so that the run stops
    // there instead of going on to its end for nothing.
    void on_failure(std::function<void()> stop_run);
    // Stops the run for a reason of the writer's own (an encoder failed,
    // the format is full): the one path a recorder ends a run by.
    void stop_run();

    // Closes and renames the file to its path (or, see Existing, to a
    // numbered one: final_path()). Throws Output_file_error (and removes
    // the temporary file) when any write failed, and also when a file
    // that took the name meanwhile kept it from its path.
    void commit();
    // Closes and removes the temporary file.
    void abandon();
    // Commits the file, or abandons it when `failure` (the writer's own
    // error) is not empty. Returns the error that kept the file from its
    // name: `failure`, or what committing met; empty when it is in place.
    std::string commit_unless(const std::string& failure);

    bool failed() const;
    std::string error() const;
    // The file's size so far (any thread).
    std::uint64_t bytes_written() const { return size_.load(std::memory_order_relaxed); }
    const std::string& path() const { return path_; }
    const std::string& temp_path() const { return temp_path_; }
    // After commit: the name the file has.
    const std::string& final_path() const { return final_path_; }

private:
    void fail(const std::string& reason);
    void put_in_place();

    std::string path_;
    Existing existing_;
    std::optional<pc::os::File_identity> begun_over_; // the file at the path at the start
    std::string temp_path_;
    std::string final_path_;
    std::string kept_because_; // why a file is kept from its path
    // A descriptor on Linux, a HANDLE on Windows; -1 when closed.
    std::intptr_t fd_ = -1;
    int fd() const { return static_cast<int>(fd_); }
    std::uint64_t position_ = 0;
    std::atomic<std::uint64_t> size_{0};
    mutable std::mutex mutex_; // guards the two below
    std::string error_;
    std::function<void()> stop_run_;
};

} // namespace platform::record
