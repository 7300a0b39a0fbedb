/*
 * Turns a query string into a demo name, its arguments and checked settings. parse_web_query first
 * splits and decodes everything into a map, refusing unknown and repeated names, and then lets
 * load_settings fetch values through a lookup by setting name. The query_settings table ties
 * parameter names to setting names for all three uses: accepting a parameter, finding its value
 * and rewording an error.
 */
#include "platform/hosts/web/web_query.h"

#include <map>
#include <optional>

#include "platform/hosts/machine_config.h"
#include "platform/pc/key_script.h"
#include "platform/pc/quoted.h"
#include "platform/picture/presentation_settings.h"
#include "platform/sound/sound_settings.h"

namespace platform::hosts {

namespace {

struct Query_setting {
    const char* parameter;
    const char* setting;
};

constexpr Query_setting query_settings[] = {
    {"speed", "KOB_SPEED"}, {"aspect", "KOB_ASPECT"},     {"volume", "KOB_VOLUME"},   {"clock", "KOB_CLOCK"},
    {"keys", "KOB_KEYS"},   {"pause_at", "KOB_PAUSE_AT"}, {"speaker", "KOB_SPEAKER"}, {"t", "KOB_START_AT"},
};

// Written out by hand for the error message: a parameter added to query_settings has to be added
// here too.
constexpr const char* known_parameters = "demo, args, speed, aspect, volume, clock, keys, pause_at, speaker, t";

// The rows the page's parameters stand for: the machine's and the
// presentation's.
std::vector<pc::Setting> page_setting_rows() {
    std::vector<pc::Setting> rows;
    for (const pc::Setting& s : pc::machine_settings()) rows.push_back(s);
    for (const pc::Setting& s : picture::presentation_settings()) rows.push_back(s);
    for (const pc::Setting& s : sound::sound_settings()) rows.push_back(s);
    return rows;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: '+' is a space, %XX a byte.
std::optional<std::string> url_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // A digit past the end counts as a bad one, so a final "%4" fails just as "%zz" does.
            const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            // For "%41" this is 4 * 16 + 1 = 65, the letter A. The two digits are then skipped
            // here and the percent sign by the loop's own step.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The settings' messages begin with the setting's name; the page's name
// it by its parameter.
std::string with_parameter_name(const std::string& message) {
    // The first match wins, so no setting name in the table may be the beginning of another. A
    // message starting with KOB_SPEED then starts with ?speed; one that starts with no known name
    // is returned as it was.
    for (const Query_setting& q : query_settings) {
        const std::string name = q.setting;
        if (message.compare(0, name.size(), name) == 0)
            return std::string("?") + q.parameter + message.substr(name.size());
    }
    return message;
}

// Splits at spaces alone and knows no quoting. Runs of spaces give no empty words, and since '+'
// has become a space by now, args=a++b gives "a" and "b".
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > start) words.push_back(text.substr(start, end - start));
        // After the last word end is the text's size, so start passes it and the loop stops.
        start = end + 1;
    }
    return words;
}

} // namespace

bool is_web_demo(std::string_view name) { return name == "kob" || name == "kob2"; }

Web_run parse_web_query(std::string_view query) {
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Lets a doubled or trailing '&' through.
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        // Split before decoding, so an escaped %26 or %3D stays part of its name or value. Without
        // an '=' the whole item is the name and the value is empty.
        const auto name = url_decode(item.substr(0, eq));
        const auto value = url_decode(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1));
        if (!name || !value) throw pc::Settings_error("the query has a bad %-escape in " + pc::quoted(item));
        bool known = *name == "demo" || *name == "args";
        for (const Query_setting& q : query_settings) known = known || *name == q.parameter;
        if (!known)
            throw pc::Settings_error("unknown query parameter " + pc::quoted("?" + *name) +
                                     " (known: " + known_parameters + ")");
        // emplace refuses a name already present. Names are compared decoded, so "spee%64" counts
        // as a second "speed".
        if (!values.emplace(*name, *value).second)
            throw pc::Settings_error("query parameter ?" + *name + " is given twice");
    }

    Web_run run;
    const auto demo = values.find("demo");
    if (demo == values.end() || demo->second.empty())
        throw pc::Settings_error("the query names no demo: expected ?demo=kob or ?demo=kob2");
    if (!is_web_demo(demo->second))
        throw pc::Settings_error("?demo=" + pc::quoted(demo->second) + " is not valid: expected kob or kob2");
    run.demo = demo->second;
    if (const auto args = values.find("args"); args != values.end()) run.args = split_words(args->second);

    // The pointers returned point into values, which must stay unchanged while load_settings reads
    // them. A parameter that is absent gives nullptr, one given as "speed=" an empty string.
    const auto lookup = [&](const char* setting) -> const char* {
        for (const Query_setting& q : query_settings) {
            if (std::string_view(setting) != q.setting) continue;
            const auto v = values.find(q.parameter);
            return v == values.end() ? nullptr : v->second.c_str();
        }
        return nullptr;
    };
    try {
        run.settings = load_settings(page_setting_rows(), lookup, nullptr);
        run.config = machine_config_for(run.settings, page_host_properties);
    } catch (const pc::Settings_error& e) {
        throw pc::Settings_error(with_parameter_name(e.what()));
    } catch (const pc::Key_script_error& e) {
        // A key-script error becomes a Settings_error as well, so that a caller has one type to
        // catch for a bad query.
        throw pc::Settings_error(with_parameter_name(e.what()));
    }
    return run;
}

} // namespace platform::hosts
