// A web page's query string as a run of a demo: which demo, its command
// line, and the settings. Each settings parameter stands for a KOB_
// setting (?speed= for KOB_SPEED, ...), so that the settings' own parser
// checks it and its messages name the parameter instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/hosts/host.h"

namespace platform::hosts {

struct Web_run {
    std::string demo;              // "kob" or "kob2"
    std::vector<std::string> args; // the demo's arguments after its name
    pc::Settings settings;
    pc::Machine_config config;
};

// Throws Settings_error with a one-line message for an unknown, repeated
// or bad parameter, or when ?demo= is missing.
Web_run parse_web_query(std::string_view query);

// The demo names ?demo= accepts.
bool is_web_demo(std::string_view name);

// A page is watched and typed on, and shown as it runs.
constexpr Host_properties page_host_properties{.interactive = true, .paced = true};

} // namespace platform::hosts
