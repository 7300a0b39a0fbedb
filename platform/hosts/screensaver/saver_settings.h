// The screen saver's own settings, kept per user (on Windows in the
// registry, under saver_settings_key): scale, aspect, volume and sound on
// or off. They become the KOB_ settings of a run and are checked by the
// same rows as the environment's.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/hosts/host.h"
#include "platform/pc/settings.h"

namespace platform::hosts {

// Where Windows keeps them, under HKEY_CURRENT_USER.
constexpr const char* saver_settings_key = "Software\\KOB\\Screen saver";

// The stored values by name ("Scale", "Aspect", "Volume", "Sound"), as text.
using Stored_saver_values = std::map<std::string, std::string>;

struct Saver_value {
    const char* stored_name; // "Volume"
    const char* setting;     // the KOB_ row it is checked by and becomes; null: Sound
};
// Every value the screen saver stores, in the dialog's order.
std::span<const Saver_value> saver_values();

// The settings a run gets from `stored`: each value checked by its row of
// `table` (an empty or missing value is unset), Sound "0" as KOB_VOLUME=0.
// Throws pc::Settings_error (one line naming the stored value) for a bad
// value or a name that is not stored by the screen saver.
std::vector<Given_setting> saver_given_settings(const Stored_saver_values& stored, std::span<const pc::Setting> table);

} // namespace platform::hosts
