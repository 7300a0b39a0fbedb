// The machine trace: one JSON object per line, each with the machine time
// "t_us" and the "event" name first, then the event's own fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/pc/os.h"

namespace platform::pc {

class Trace_line {
public:
    Trace_line(std::int64_t t_ns, const char* event);
    Trace_line& field(const char* name, std::int64_t value);
    Trace_line& field(const char* name, double value);
    Trace_line& field(const char* name, bool value);
    Trace_line& field(const char* name, const char* value);
    Trace_line& field(const char* name, int value) { return field(name, static_cast<std::int64_t>(value)); }
    Trace_line& field(const char* name, unsigned value) { return field(name, static_cast<std::int64_t>(value)); }
    // The line without its closing "}\n".
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class Trace {
public:
    // Writes to `path`, which is made anew at the first line, that is once
    // the run starts: a run that never starts leaves an old trace as it
    // was. With `replaces_file`, the file at `path` now is replaced then
    // (unless it became read-only), else none is. When it cannot be made
    // (a file in the way, a directory, a device, no permission), error()
    // says why, as for a failed write.
    explicit Trace(const std::string& path, bool replaces_file = true);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Does nothing once a write failed; error() then says why.
    void write(const Trace_line& line);
    // Writes out what is buffered and closes the file; a failure shows in error().
    void close();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t buffer_bytes = 64 * 1024;

    void open();
    void fail(const std::string& why);

    std::string path_;
    std::optional<os::File_identity> begun_over_; // the file at the path when the trace was set up
    bool opened_ = false;
    std::FILE* file_ = nullptr;
    std::string error_;
};

} // namespace platform::pc
