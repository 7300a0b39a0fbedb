// The Windows screen saver's per-user settings: kept in the registry under
// HKEY_CURRENT_USER\Software\KOB\Screen saver, as text values, and shown
// and changed by its settings dialog (kob.scr /c).
#pragma once

#include <cstdint>

#include "platform/hosts/screensaver/saver_settings.h"

namespace platform::hosts {

// The stored values (none when the key is not there); a value that is not
// text is read as "?", so that its row refuses it.
Stored_saver_values read_saver_values();
// Writes every value of `values` (an empty one is removed). Throws
// std::runtime_error (one line) when the registry refuses.
void write_saver_values(const Stored_saver_values& values);

// The settings dialog, owned by `owner` (0: none): shows the stored values,
// checks them by the table's rows on OK, stores them. The exit status: 0
// saved or cancelled, 1 when they could not be stored.
int run_saver_dialog(std::uintptr_t owner);

// Makes this run the user's one full-screen saver: false when another
// already is (Windows may start the saver again while it runs: the idle
// time passing once more, or the settings' "Preview" button). The claim
// holds until the process ends.
bool claim_the_only_saver();

} // namespace platform::hosts
