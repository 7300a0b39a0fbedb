#include "platform/pc/trace.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {
void append_quoted(std::string& out, const char* s) {
    out += '"';
    for (; *s != '\0'; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}
} // namespace

Trace_line::Trace_line(std::int64_t t_ns, const char* event) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"t_us\":%" PRId64 ".%03d,\"event\":", t_ns / 1000, static_cast<int>(t_ns % 1000));
    text_ = buf;
    append_quoted(text_, event);
}

Trace_line& Trace_line::field(const char* name, std::int64_t value) {
    text_ += ',';
    append_quoted(text_, name);
    text_ += ':';
    text_ += std::to_string(value);
    return *this;
}

Trace_line& Trace_line::field(const char* name, double value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    text_ += ',';
    append_quoted(text_, name);
    text_ += ':';
    text_ += buf;
    return *this;
}

Trace_line& Trace_line::field(const char* name, bool value) {
    text_ += ',';
    append_quoted(text_, name);
    text_ += value ? ":true" : ":false";
    return *this;
}

Trace_line& Trace_line::field(const char* name, const char* value) {
    text_ += ',';
    append_quoted(text_, name);
    text_ += ':';
    append_quoted(text_, value);
    return *this;
}

Trace::Trace(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr)
        throw std::runtime_error("cannot write the trace file " + path + ": " + std::strerror(errno));
}

Trace::~Trace() {
    if (file_ != nullptr) std::fclose(file_);
}

void Trace::write(const Trace_line& line) {
    const std::string s = line.finish();
    std::fwrite(s.data(), 1, s.size(), file_);
}

void Trace::flush() { std::fflush(file_); }

} // namespace platform
