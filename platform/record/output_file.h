// A file written under a temporary name beside its final path and renamed
// to that path once complete, so that a failed or abandoned recording
// leaves no partial file under the name asked for.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

class Output_file {
public:
    // Creates "<path>.part". Throws std::runtime_error ("cannot write
    // PATH: reason") when that is not possible.
    explicit Output_file(std::string path);
    ~Output_file(); // removes the temporary file unless committed
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    // Both do nothing once an error happened; error() then says which.
    void write(const void* data, std::size_t size);
    void seek(long offset);

    // Closes and renames the file to its path. Throws std::runtime_error
    // (and removes the temporary file) when any write failed.
    void commit();
    // Closes and removes the temporary file.
    void abandon();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void fail(const char* reason);

    std::string path_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    std::string error_;
};

} // namespace platform
