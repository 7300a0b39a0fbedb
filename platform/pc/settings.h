// Settings: environment variables prefixed KOB_, each described by one row
// of a table that says its values, its default and what it does, and that
// checks a value when it is read.
//
// The machine declares its own rows here; each host and each recorder
// declares the rows it reads in its own table entry. The whole table is the
// one source of the settings' documentation (README and man pages).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::pc {

class Settings_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a setting accepts. Values are checked once, when the settings are
// read; afterwards every read of a value knows it is well formed.
struct Value_rule {
    // file: a file the run writes; input_file: one it reads.
    enum class Kind { text, file, input_file, choice, whole_number, seconds, custom };
    Kind kind = Kind::text;
    std::array<const char*, 6> choices{}; // choice: the words accepted; file: the endings accepted, if any
    double min = 0;                       // whole_number, seconds: the range
    double max = 0;
    bool min_excluded = false;                           // seconds: more than min, not from min
    bool (*accepts)(const std::string& value) = nullptr; // custom: decides
    const char* described = nullptr;                     // custom: what it accepts, for messages

    static constexpr Value_rule text() { return {}; }
    static constexpr Value_rule file() { return {Kind::file}; }
    static constexpr Value_rule input_file() { return {Kind::input_file}; }
    // A file name ending in one of `endings` (".gif"), in any case.
    template <typename... Endings>
    static constexpr Value_rule file_ending(Endings... endings) {
        return {Kind::file, {endings...}};
    }
    template <typename... Words>
    static constexpr Value_rule choice(Words... words) {
        return {Kind::choice, {words...}};
    }
    static constexpr Value_rule whole_number(int lo, int hi) {
        return {Kind::whole_number, {}, double(lo), double(hi)};
    }
    static constexpr Value_rule seconds(double lo, double hi, bool lo_excluded = false) {
        return {Kind::seconds, {}, lo, hi, lo_excluded};
    }
    static constexpr Value_rule custom(bool (*accepts_value)(const std::string&), const char* description) {
        return {Kind::custom, {}, 0, 0, false, accepts_value, description};
    }

    // Throws Settings_error ("NAME=VALUE is not valid: expected ...").
    void check(const char* name, const std::string& value) const;
    // What a valid value looks like, for error messages.
    std::string expected() const;
};

struct Setting {
    const char* name;          // "KOB_SCALE"
    const char* values;        // as the documentation shows them: "1..16"
    const char* default_value; // as the documentation shows it
    const char* help;          // one line
    Value_rule rule;
};

// The settings that were set, each checked against its row.
class Settings {
public:
    bool has(std::string_view name) const { return values_.find(name) != values_.end(); }
    // The value as given ("" when unset).
    std::string text(std::string_view name) const;
    // A whole-number or seconds setting, or `fallback` when unset.
    double number(std::string_view name, double fallback) const;
    std::optional<double> number(std::string_view name) const;
    int whole_number(std::string_view name, int fallback) const { return static_cast<int>(number(name, fallback)); }
    // Sets a value without checking it (tests, hosts that choose for the user).
    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// Reads every row of `table` through `lookup` (an empty value counts as
// unset). Throws Settings_error with a one-line message for a bad value, or
// for a KOB_ variable in `environment` that no row names.
using Env_lookup = std::function<const char*(const char*)>;
Settings load_settings(std::span<const Setting> table, const Env_lookup& lookup, char** environment);

// A number as the settings write it: plain decimal with an optional sign,
// fraction and exponent ("2.5", "-1", "1e3"). Anything else is false,
// strtod's extras included: leading spaces, hexadecimal ("0x1p4"), inf, nan.
bool parse_decimal(const std::string& text, double& out);
// Seconds (within a setting's range) as the machine uses them: whole
// nanoseconds, the rest dropped.
std::int64_t seconds_to_ns(double seconds);

// Whether `file` ends in `ending` (".gif"), in any case.
bool has_ending(const std::string& file, const char* ending);

// The machine's own rows: its clock, its speed, scripted keys, the trace,
// when a run pauses or ends by itself.
std::span<const Setting> machine_settings();

} // namespace platform::pc
