/*
 * Checks the KOB_ environment variables against a table of rows and keeps the accepted ones as
 * text. load_settings first refuses a name that no row has, suggesting a near one if it can, then
 * looks up each row's value and lets the row's rule check it. Numbers are kept as given too: the
 * rule parses them for the check, and number() parses them again at each read.
 */
#include "platform/pc/settings.h"

#include "platform/pc/quoted.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::pc {

namespace {

// Nothing here compares the values and help texts with the rule beside them, so a new range or
// choice has to be written in both.
constexpr Setting machine_rows[] = {
    {"KOB_CLOCK", "real | virtual", "real (window, terminal), virtual (headless)",
     "Machine time from the host clock, or from the modelled cost of each operation (deterministic).",
     Value_rule::choice("real", "virtual")},
    {"KOB_KEYS", "SECONDS:KEY,...", "none",
     "Keys pressed at machine times, e.g. 0.5:x,3:ESC. SECONDS: from 0 to 86400. KEY: one printable character, ESC, "
     "ENTER, SPACE, 0xHH or a decimal code (two or more digits) from 1 to 255, EXT:NN (extended key, scan code NN "
     "from 1 to 255).",
     Value_rule::text()},
    {"KOB_TRACE", "FILE", "none", "Writes one JSON object per line for each machine event.", Value_rule::file()},
    {"KOB_SPEED", "period | max", "period",
     "period: video memory at ISA bus speed (about 1.7 MB/s), as on a PC of the time; max: as fast as the host allows "
     "(with the virtual clock: the same modelled costs, and a window or terminal no longer held to the host clock's "
     "pace).",
     Value_rule::choice("period", "max")},
    {"KOB_TIMEOUT", "SECONDS, more than 0, at most 86400",
     "60, or 5 after the last scripted key or after KOB_START_AT if later",
     "Headless host: from this machine time on, ESC is pressed whenever the keyboard buffer is empty.",
     Value_rule::seconds(0, 86400, true)},
    {"KOB_PAUSE_AT", "SECONDS, 0 to 86400", "none",
     "Window and terminal: the machine pauses itself at this machine time, as if Pause had been pressed.",
     Value_rule::seconds(0, 86400)},
    {"KOB_START_AT", "SECONDS, more than 0, at most 86400", "none",
     "The run is shown from this machine time: the machine gets there on the virtual clock as fast as it can, showing "
     "and playing nothing, then goes on from that state (paced and with sound where the host is). Recordings start "
     "there; the trace has the whole run.",
     Value_rule::seconds(0, 86400, true)},
};

std::string number_text(double v) {
    char buffer[32];
    // %g drops trailing zeros, so 86400 reads "86400"; a limit with more than six significant
    // digits would be rounded.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// "a, b or c" of the words in `words` up to the first null.
std::string word_list(const std::array<const char*, 6>& words) {
    std::string s;
    std::size_t n = 0;
    while (n < words.size() && words[n] != nullptr) ++n;
    for (std::size_t i = 0; i < n; ++i) {
        // " or " goes before the last word and ", " before the others: "real" and "virtual" give
        // "real or virtual".
        if (i > 0) s += i + 1 == n ? " or " : ", ";
        s += words[i];
    }
    return s;
}

// Edits (a letter added, dropped, changed, or two neighbours swapped)
// between two names, in any case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto same = [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    };
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row and
    // column 0 are the cost of adding or dropping all of them.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a's character, adding b's, or changing one into the other,
            // which is free when they match.
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Two swapped neighbours cost one edit instead of two changes: SPEDE is 1 away from
            // SPEED.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known name nearest to an unknown one, when it is near enough to be
// a slip (a few edits, and fewer than a third of what follows KOB_), or
// none.
const char* nearest_name(std::span<const Setting> table, const std::string& unknown) {
    // Cuts off the KOB_ prefix. substr throws on a name shorter than four characters;
    // load_settings passes only names that start with KOB_, and the rows must keep to that too.
    const std::string_view typed = std::string_view(unknown).substr(4);
    const char* best = nullptr;
    std::size_t best_distance = 0;
    for (const Setting& s : table) {
        const std::string_view known = std::string_view(s.name).substr(4);
        // Lengths further apart than a slip need not be compared.
        if (typed.size() > known.size() + 2 || known.size() > typed.size() + 2) continue;
        const std::size_t distance = edit_distance(typed, known);
        // Strictly less, so on a tie the earlier row wins.
        if (best == nullptr || distance < best_distance) {
            best = s.name;
            best_distance = distance;
        }
    }
    // KEY for KEYS is one edit in three letters, and 1 * 3 > 3 is false, so it is suggested. Two
    // edits need at least six typed letters.
    if (best == nullptr || best_distance > 2 || best_distance * 3 > typed.size()) return nullptr;
    return best;
}

// An optional sign, then digits: what strtol would take after skipping
// spaces is not enough, as it also takes " 60" and "+ 60" forms.
bool is_whole_number_text(const std::string& text) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    const std::size_t digits_from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // At least one digit and nothing after the last one, so "", "-" and "12a" fail.
    return i > digits_from && i == text.size();
}

bool parse_long(const std::string& text, long& out) {
    if (!is_whole_number_text(text)) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good value fail.
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

} // namespace

bool parse_decimal(const std::string& text, double& out) {
    // sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Digits on both sides of the point count together: "5." and ".5" pass, "." and "+" do not.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i != text.size()) return false;
    char* end = nullptr;
    errno = 0;
    // The form is checked by now, which leaves the size: "1e999" overflows and sets errno. `out`
    // is written even then, so it counts only when the result is true.
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

// The cast is undefined for a value outside the 64-bit range, so the caller limits the seconds
// first; a day, 86400 s, is 8.64e13 ns and fits.
std::int64_t seconds_to_ns(double seconds) { return static_cast<std::int64_t>(seconds * 1e9); }

std::string Value_rule::expected() const {
    switch (kind) {
    case Kind::text:
    case Kind::input_file: return "a value";
    case Kind::file: return choices[0] == nullptr ? "a value" : "a file name ending in " + word_list(choices);
    case Kind::choice: return word_list(choices);
    case Kind::custom: return described;
    case Kind::whole_number: return "a whole number from " + number_text(min) + " to " + number_text(max);
    case Kind::seconds:
        return min_excluded ? "seconds, more than " + number_text(min) + " and at most " + number_text(max)
                            : "seconds from " + number_text(min) + " to " + number_text(max);
    }
    return "a value";
}

void Value_rule::check(const char* name, const std::string& value) const {
    bool ok = true;
    switch (kind) {
    case Kind::text:
    case Kind::input_file: break;
    case Kind::file:
        if (choices[0] == nullptr) break;
        ok = false;
        // Places of `choices` that the rule left unused are null and match nothing.
        for (const char* ending : choices) ok = ok || (ending != nullptr && has_ending(value, ending));
        break;
    // A custom rule must have `accepts` set, as it is called without a test for null.
    case Kind::custom: ok = accepts(value); break;
    case Kind::choice:
        ok = false;
        for (const char* c : choices) ok = ok || (c != nullptr && value == c);
        break;
    case Kind::whole_number: {
        long v = 0;
        ok = parse_long(value, v) && v >= min && v <= max;
        break;
    }
    case Kind::seconds: {
        // The range is tested before the conversion to nanoseconds, so a value such as 1e300 is
        // refused before it reaches the cast.
        double v = 0;
        // A duration is used in whole nanoseconds: "more than min" holds
        // for what the run uses, so 1E-12 is not a duration of zero.
        ok =
            parse_decimal(value, v) && v >= min && v <= max && (!min_excluded || seconds_to_ns(v) > seconds_to_ns(min));
        break;
    }
    }
    if (!ok) throw Settings_error(std::string(name) + "=" + quoted(value) + " is not valid: expected " + expected());
}

std::string Settings::text(std::string_view name) const {
    const auto it = values_.find(name);
    // Unset and set to "" look the same here; has() tells them apart.
    return it == values_.end() ? std::string() : it->second;
}

std::optional<double> Settings::number(std::string_view name) const {
    const auto it = values_.find(name);
    double v = 0;
    // set() checks nothing, so the text may be no number; it then counts as unset.
    if (it == values_.end() || !parse_decimal(it->second, v)) return std::nullopt;
    return v;
}

double Settings::number(std::string_view name, double fallback) const { return number(name).value_or(fallback); }

Settings load_settings(std::span<const Setting> table, const Env_lookup& lookup, char** environment) {
    // Names come before values, so a misspelt variable is reported even when some value is bad as
    // well. A null `environment` skips this check.
    if (environment != nullptr) {
        for (char** e = environment; *e != nullptr; ++e) {
            if (std::strncmp(*e, "KOB_", 4) != 0) continue;
            const char* eq = std::strchr(*e, '=');
            // An entry without '=' is taken as a name in whole.
            const std::string name(*e, eq ? static_cast<std::size_t>(eq - *e) : std::strlen(*e));
            bool known = false;
            for (const Setting& s : table) known = known || name == s.name;
            if (known) continue;
            const char* nearest = nearest_name(table, name);
            throw Settings_error("unknown setting " + quoted(name) +
                                 (nearest != nullptr ? std::string(": did you mean ") + nearest + "?" : std::string()) +
                                 " (see the README for the KOB_ settings)");
        }
    }
    Settings settings;
    for (const Setting& s : table) {
        // The value was checked by the rule of the first such row; later rows' rules are not
        // applied.
        if (settings.has(s.name)) continue; // a row that two plug-ins share
        const char* v = lookup(s.name);
        if (v == nullptr || *v == '\0') continue;
        s.rule.check(s.name, v);
        settings.set(s.name, v);
    }
    return settings;
}

bool has_ending(const std::string& file, const char* ending) {
    const std::size_t n = std::strlen(ending);
    // A shorter name would make the unsigned subtraction below wrap around.
    if (file.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(file[file.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(ending[i])))
            return false;
    return true;
}

// The rows have static storage, so the span stays valid for the whole run.
std::span<const Setting> machine_settings() { return machine_rows; }

} // namespace platform::pc
