/*
 * Translates the screen saver's stored values into settings for a run. Each stored name is looked
 * up in a fixed list, its value is checked by the rule of the setting it becomes, and errors name
 * the registry place. Sound has no setting of its own and acts through the volume.
 */
#include "platform/hosts/screensaver/saver_settings.h"

#include <string_view>

#include "platform/pc/quoted.h"

namespace platform::hosts {

namespace {

constexpr Saver_value values[] = {
    {"Scale", "KOB_SCALE"},
    {"Aspect", "KOB_ASPECT"},
    {"Volume", "KOB_VOLUME"},
    {"Sound", nullptr},
};

constexpr pc::Value_rule sound_rule = pc::Value_rule::choice("0", "1");

const pc::Setting* row_named(std::span<const pc::Setting> table, std::string_view name) {
    for (const pc::Setting& row : table)
        if (name == row.name) return &row;
    return nullptr;
}

} // namespace

std::span<const Saver_value> saver_values() { return values; }

std::vector<Given_setting> saver_given_settings(const Stored_saver_values& stored, std::span<const pc::Setting> table) {
    std::vector<Given_setting> given;
    bool sound_off = false;
    for (const auto& [name, value] : stored) {
        const Saver_value* known = nullptr;
        for (const Saver_value& v : values)
            if (name == v.stored_name) known = &v;
        const std::string place = std::string("HKCU\\") + saver_settings_key + "\\" + name;
        // Thrown before the value is looked at, so an unknown name is an error even when its value
        // is empty.
        if (known == nullptr)
            throw pc::Settings_error(place + " is not a screen saver setting (Scale, Aspect, Volume or Sound)");
        if (value.empty()) continue;
        if (known->setting == nullptr) {
            sound_rule.check(place.c_str(), value);
            sound_off = value == "0";
            continue;
        }
        const pc::Setting* row = row_named(table, known->setting);
        // A build without the row (no window host) has no use for the value.
        if (row == nullptr) continue;
        row->rule.check(place.c_str(), value);
        given.push_back({known->setting, value});
    }
    // Done after the loop because the map yields Sound before Volume. With Volume "70" and Sound
    // "0", the 70 is checked, then dropped, and KOB_VOLUME=0 is the only volume given.
    if (sound_off) {
        std::erase_if(given, [](const Given_setting& g) { return g.name == "KOB_VOLUME"; });
        given.push_back({"KOB_VOLUME", "0"});
    }
    return given;
}

} // namespace platform::hosts
