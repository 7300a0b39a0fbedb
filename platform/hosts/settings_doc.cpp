#include "platform/hosts/settings_doc.h"

#include "platform/hosts/run.h"

namespace platform::hosts {

namespace {

// Man pages take a backslash as an escape and a leading dot or quote as a
// request; hyphens are written \- so that they are not hyphenation points.
std::string troff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// "a | b" as `a`, `b`; anything else as one code span.
std::string markdown_values(const std::string& values) {
    std::string out = "`";
    std::size_t start = 0;
    for (std::size_t bar; (bar = values.find(" | ", start)) != std::string::npos; start = bar + 3)
        out += values.substr(start, bar - start) + "`, `";
    return out + values.substr(start) + "`";
}

} // namespace

std::string settings_markdown() {
    std::string out = "| Variable | Values | Default | What it does |\n|---|---|---|---|\n";
    for (const pc::Setting& s : all_settings()) {
        out += "| `" + std::string(s.name) + "` | " + markdown_values(s.values) + " | " + s.default_value + " | " +
               s.help + " |\n";
    }
    return out;
}

std::string settings_man() {
    std::string out;
    for (const pc::Setting& s : all_settings()) {
        out += ".TP\n.BR " + std::string(s.name) + " \" = " + troff(s.values) + "\"\n";
        out += troff(s.help) + " Default: " + troff(s.default_value) + ".\n";
    }
    return out;
}

} // namespace platform::hosts
