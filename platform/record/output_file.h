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
#include <stdexcept>
#include <string>

namespace platform {

class Output_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a run may write `path`: not an existing file other than a
// regular one (a device, a FIFO, a directory), nor one it may not replace
// (another user's in a sticky directory), in a directory that exists and
// may be written, with a name short enough for its temporary file (none
// when it is `written_in_place`). Throws Output_file_error ("cannot write
// "PATH": why").
void check_output_path(const std::string& path, bool written_in_place = false);

// Whether `file` is a name Output_file gives the temporary file of `path`.
bool is_temporary_file_of(const std::string& file, const std::string& path);

class Output_file {
public:
    // Checks the path and creates the temporary file. Throws
    // Output_file_error when that is not possible.
    explicit Output_file(std::string path);
    ~Output_file(); // removes the temporary file unless committed
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    // Both do nothing once an error happened; error() then says which.
    void write(const void* data, std::size_t size);
    void seek(std::int64_t offset);

    // Called once, on the thread that writes, at the first failure (at
    // once if there was one already): the run stops there instead of
    // going on to its end for nothing.
    void on_failure(std::function<void()> failed);

    // Closes and renames the file to its path. Throws Output_file_error
    // (and removes the temporary file) when any write failed.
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

private:
    void fail(const std::string& reason);

    std::string path_;
    std::string temp_path_;
    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::atomic<std::uint64_t> size_{0};
    mutable std::mutex mutex_; // guards the two below
    std::string error_;
    std::function<void()> failed_;
};

} // namespace platform
