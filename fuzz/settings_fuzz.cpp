// The settings: any environment is read through every row of the table,
// or refused with one clean line that names a variable it was given. What
// is read is in range for its row, and makes a machine configuration
// whose times are in range, for every host.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "platform/hosts/run.h"
#include "platform/pc/quoted.h"

using namespace platform::pc;
using namespace platform::hosts;

namespace {

// Judges a value by its row's rule, apart from the loader's own checks. The caller asks only about
// rows that have a value; free text and input files pass whatever they hold.
bool in_range(const Setting& row, const Settings& settings) {
    const Value_rule& r = row.rule;
    switch (r.kind) {
    case Value_rule::Kind::text:
    case Value_rule::Kind::input_file: return true;
    case Value_rule::Kind::file:
        // A null first choice means that the row takes a file with any ending. Other null entries
        // are skipped.
        return r.choices[0] == nullptr || std::any_of(r.choices.begin(), r.choices.end(), [&](const char* ending) {
                   return ending != nullptr && has_ending(settings.text(row.name), ending);
               });
    case Value_rule::Kind::custom: return r.accepts(settings.text(row.name));
    case Value_rule::Kind::choice:
        // The text must equal one choice exactly. Null entries are skipped first, since a string
        // must not be compared with a null pointer.
        return std::any_of(r.choices.begin(), r.choices.end(),
                           [&](const char* c) { return c != nullptr && settings.text(row.name) == c; });
    case Value_rule::Kind::whole_number:
    case Value_rule::Kind::seconds: {
        const std::optional<double> v = settings.number(row.name);
        if (!v) return false;
        // Going through long drops the fraction, so 2.5 comes back as 2 and fails, while 2.0
        // passes.
        if (r.kind == Value_rule::Kind::whole_number && *v != static_cast<double>(static_cast<long>(*v))) return false;
        // The run takes seconds in whole nanoseconds: "more than min" holds for those.
        return *v >= r.min && *v <= r.max && (!r.min_excluded || seconds_to_ns(*v) > seconds_to_ns(r.min));
    }
    }
    // Reached only by a kind that has no case above, which counts as out of range.
    return false;
}

} // namespace

// Turns the input into variables, offers them to the loader both as an environment block and
// through a lookup function, and checks the refusal or the settings. Accepted settings are then
// turned into a configuration for every host in the table.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::span<const Setting> table = all_settings();
    // Each line is one variable: its first byte chooses a row of the table
    // (or, past the last row, the line is a whole NAME=VALUE of its own).
    std::vector<std::string> entries;
    // Holds the last value given for each name, while entries also keeps the earlier lines of a
    // repeated name.
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < size) {
        // The end of the input closes the last line too, so it needs no newline.
        std::size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        // An empty line has no byte to choose a row with, so it is skipped.
        if (end > start) {
            // With 10 rows the divisor is 11: byte 23 chooses row 1, and byte 21 gives 10, the
            // line with a name of its own.
            const std::size_t choice = data[start] % (table.size() + 1);
            const std::string rest(reinterpret_cast<const char*>(data + start + 1), end - start - 1);
            // A NUL would cut the value short wherever it is read as a C string, and the map would
            // no longer agree with what the loader sees.
            if (rest.find('\0') == std::string::npos) {
                if (choice < table.size()) {
                    entries.push_back(std::string(table[choice].name) + "=" + rest);
                    values[table[choice].name] = rest;
                } else if (rest.find('=') != std::string::npos) {
                    // The name ends at the first equals sign: "X=1=2" sets KOB_X to "1=2". A line
                    // of this sort without an equals sign is dropped.
                    entries.push_back("KOB_" + rest);
                    values["KOB_" + rest.substr(0, rest.find('='))] = rest.substr(rest.find('=') + 1);
                }
            }
        }
        start = end + 1;
    }
    std::vector<char*> environment;
    // Taken only once entries is complete, because a growing vector moves its strings and would
    // leave these pointers dangling.
    for (std::string& e : entries) environment.push_back(e.data());
    environment.push_back(nullptr);
    // An unset name gives null, while a name set to nothing gives an empty string. The pointers
    // stay good because values no longer changes.
    const auto lookup = [&values](const char* name) -> const char* {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : it->second.c_str();
    };

    Settings settings;
    try {
        settings = load_settings(table, lookup, environment.data());
    } catch (const Settings_error& e) {
        const std::string message = e.what();
        fuzz::require(fuzz::is_one_clean_line(message), "a settings error is one clean line");
        // The message must either begin with the name and an equals sign (rfind at position 0 is a
        // prefix test) or hold the quoted name anywhere.
        const bool names_one = std::any_of(values.begin(), values.end(), [&message](const auto& v) {
            return message.rfind(v.first + "=", 0) == 0 || message.find(quoted(v.first)) != std::string::npos;
        });
        fuzz::require(names_one, "a settings error names a variable that was set");
        return 0;
    }
    for (const auto& entry : values) {
        const std::string& name = entry.first;
        const std::string& value = entry.second;
        const bool known = std::any_of(table.begin(), table.end(), [&](const Setting& s) { return name == s.name; });
        fuzz::require(known, "an unknown KOB_ variable is refused");
        // An empty value counts as not set, so has() must be false for it; other values must come
        // back unchanged.
        fuzz::require(value.empty() ? !settings.has(name) : settings.text(name) == value, "a value is kept as given");
    }
    for (const Setting& row : table)
        if (settings.has(row.name)) fuzz::require(in_range(row, settings), "a value read is in its row's range");

    constexpr std::int64_t day_ns = 86'400'000'000'000;
    // The same settings are used for each host, so only the host's properties make the
    // configurations differ.
    for (const Host_entry* host : host_table()) {
        Machine_config config;
        try {
            config = machine_config_for(settings, host->properties);
        } catch (const Key_script_error& e) {
            fuzz::require(settings.has("KOB_KEYS"), "only a key script fails");
            fuzz::require(fuzz::is_one_clean_line(e.what()), "a key script error is one clean line");
            // A refused script leaves no configuration to check for this host, but the remaining
            // hosts are still tried.
            continue;
        }
        if (host->properties.interactive) {
            fuzz::require(!config.quit_at_ns, "a person ends an interactive run");
            if (config.pause_at_ns)
                fuzz::require(*config.pause_at_ns >= 0 && *config.pause_at_ns <= day_ns, "pause in range");
        } else {
            fuzz::require(!config.pause_at_ns, "nobody resumes a headless pause");
            // The quit time must be present before it is read. It has to be above 0 and at most
            // 86405 s.
            fuzz::require(config.quit_at_ns && *config.quit_at_ns > 0 && *config.quit_at_ns <= day_ns + 5'000'000'000,
                          "a headless run ends within a day and five seconds");
        }
        // The comparison is strict, so keys with equal times still count as sorted.
        fuzz::require(std::is_sorted(config.keys.begin(), config.keys.end(),
                                     [](const Scripted_key& a, const Scripted_key& b) { return a.t_ns < b.t_ns; }),
                      "scripted keys in time order");
    }
    return 0;
}
