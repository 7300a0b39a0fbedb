// The machine configuration the settings ask for, on a host with given
// properties.
#pragma once

#include "platform/hosts/host.h"

namespace platform {

// Throws Key_script_error for a bad key script.
Machine_config machine_config_for(const Settings& settings, const Host_properties& host);

} // namespace platform
