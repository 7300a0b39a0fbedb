// The machine trace: one JSON object per line, each with the machine time
// "t_us" and the "event" name first, then the event's own fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

class Trace_line {
public:
    Trace_line(std::int64_t t_ns, const char* event);
    Trace_line& field(const char* name, std::int64_t value);
    Trace_line& field(const char* name, double value);
    Trace_line& field(const char* name, bool value);
    Trace_line& field(const char* name, const char* value);
    Trace_line& field(const char* name, int value) { return field(name, static_cast<std::int64_t>(value)); }
    Trace_line& field(const char* name, unsigned value) { return field(name, static_cast<std::int64_t>(value)); }
    std::string finish() const { return text_ + "}\n"; }

private:
    std::string text_;
};

class Trace {
public:
    // Opens `path` for writing; throws std::runtime_error with a one-line
    // message when it cannot.
    explicit Trace(const std::string& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void write(const Trace_line& line);
    void flush();

private:
    std::FILE* file_ = nullptr;
};

} // namespace platform
