// The files the settings name, looked at before anything starts, so that a
// run never goes on for hours to fail at its end: every file the run
// writes may be written (not a directory, a device or a FIFO; its
// directory writable; not there already unless replacing is asked for),
// every file it reads is a regular file and, read whole, a console font,
// and no two settings name the same file.
#pragma once

#include <span>

#include "platform/pc/settings.h"

namespace platform::hosts {

// Throws Settings_error with a one-line message naming the setting. A file
// that is there already is refused unless KOB_OVERWRITE=1.
void check_setting_files(const pc::Settings& settings, std::span<const pc::Setting> table);

// KOB_OVERWRITE's row.
std::span<const pc::Setting> setting_file_rows();

} // namespace platform::hosts
