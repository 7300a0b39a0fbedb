#include "platform/pc/trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <version>

#include "platform/pc/os.h"
#include "platform/pc/quoted.h"

namespace platform::pc {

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

// A traced run makes a line or more every frame: the numbers are written
// without printf's format parsing.
void append_number(std::string& out, std::int64_t value) {
    char buf[24];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

} // namespace

Trace_line::Trace_line(std::int64_t t_ns, const char* event) {
    text_.reserve(128);
    if (t_ns >= 0) {
        text_ = "{\"t_us\":";
        append_number(text_, t_ns / 1000);
        const int fraction = static_cast<int>(t_ns % 1000);
        const char digits[4] = {'.', static_cast<char>('0' + fraction / 100),
                                static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10)};
        text_.append(digits, 4);
        text_ += ",\"event\":";
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "{\"t_us\":%" PRId64 ".%03d,\"event\":", t_ns / 1000,
                      static_cast<int>(t_ns % 1000));
        text_ = buf;
    }
    append_quoted(text_, event);
}

Trace_line& Trace_line::field(const char* name, std::int64_t value) {
    text_ += ',';
    append_quoted(text_, name);
    text_ += ':';
    append_number(text_, value);
    return *this;
}

Trace_line& Trace_line::field(const char* name, double value) {
    // The same digits as printf's "%.3f" (which a standard library without
    // floating-point to_chars still uses).
    char buf[400];
    text_ += ',';
    append_quoted(text_, name);
    text_ += ':';
#if defined(__cpp_lib_to_chars)
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    if (error == std::errc{})
        text_.append(buf, end);
    else
        text_ += "0.000";
#else
    const int n = std::snprintf(buf, sizeof buf, "%.3f", value);
    text_.append(buf, n > 0 ? std::min(static_cast<std::size_t>(n), sizeof buf - 1) : 0);
#endif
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

Trace::Trace(const std::string& path, bool replaces_file) : path_(path) {
    if (replaces_file) begun_over_ = os::file_identity(path_);
}

void Trace::open() {
    // Written in place, so that it can be followed as the program runs and
    // is there after a failed run. What is at the path is replaced, never
    // written through: a symbolic link or an old trace is removed first,
    // the file is made new (never through a link planted meanwhile),
    // and anything but a regular file is refused. Only what was there when
    // the run was set up, when replacing was asked for, is replaced: not a
    // file that took the name since, nor a read-only one.
    opened_ = true;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status target = fs::status(path_, error);
    if (fs::is_directory(target)) return fail("it is a directory");
    if (fs::exists(target) && !fs::is_regular_file(target)) return fail("it is not a regular file");
    if (const std::optional<os::File_identity> now = os::file_identity(path_)) {
        if (begun_over_ != now) return fail("another file took that name since the start");
        constexpr fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        if (fs::is_regular_file(target) && (target.permissions() & writable) == fs::perms::none)
            return fail("it is read-only, and a read-only file is never replaced");
    }
    if (fs::exists(fs::symlink_status(path_, error)) && !fs::remove(path_, error)) return fail(error.message());
    file_ = os::create_new_file(path_);
    if (file_ == nullptr) return fail(std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, buffer_bytes);
}

Trace::~Trace() {
    if (file_ != nullptr) std::fclose(file_);
}

void Trace::fail(const std::string& why) {
    if (error_.empty()) error_ = "cannot write the trace file " + pc::quoted(path_) + ": " + why;
}

void Trace::write(const Trace_line& line) {
    if (!opened_) open();
    if (file_ == nullptr || failed()) return;
    const std::string& s = line.text();
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size() || std::fwrite("}\n", 1, 2, file_) != 2)
        fail(std::strerror(errno));
}

void Trace::close() {
    if (file_ == nullptr) return;
    const bool flushed = failed() || std::fflush(file_) == 0;
    if (!flushed) fail(std::strerror(errno));
    if (std::fclose(file_) != 0) fail(std::strerror(errno));
    file_ = nullptr;
}

} // namespace platform::pc
