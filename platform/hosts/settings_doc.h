// The settings' documentation, made from the settings table: the README's
// table and the man pages' ENVIRONMENT section.
#pragma once

#include <string>

namespace platform::hosts {

// Markdown table rows with header, one row a setting.
std::string settings_markdown();
// troff: one .TP paragraph a setting, for a man page's ENVIRONMENT section.
std::string settings_man();

} // namespace platform::hosts
