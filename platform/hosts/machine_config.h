// The machine configuration the settings ask for, on a host with given
// properties.
#pragma once

#include "platform/hosts/host.h"

namespace platform::hosts {

// Throws Key_script_error for a bad key script.
pc::Machine_config machine_config_for(const pc::Settings& settings, const Host_properties& host);

} // namespace platform::hosts
