// htimer_selftest: measures one BIOS clock tick three ways on the virtual PC
// and prints each result in microseconds, one per line.
#include <cstdio>
#include <exception>

#include "htimer/htimer.h"
#include "platform/pc/machine.h"
#include "platform/hosts/run.h"
#include "platform/pc/settings.h"

namespace {

constexpr const char* program_name = "htimer_selftest";
constexpr word fast_count = 11932; // about 10 ms per tick

// Must run inside a Machine_scope, since the measurements use the timer ports and BIOS memory of
// the virtual PC.
void print_measurements() {
    std::printf("testTimerOnOff %lu\n", static_cast<unsigned long>(testTimerOnOff()));
    std::printf("testGetElapsed %lu\n", static_cast<unsigned long>(testGetElapsed()));
    std::printf("testFastCount %lu\n", static_cast<unsigned long>(testFastCount(fast_count)));
}

} // namespace

// Reads the settings first and builds the machine only if they are good, so the exit status tells
// the two failures apart: settings_error_status for the configuration, 1 for the run itself.
int main() {
    platform::pc::Machine_config config;
    try {
        const platform::pc::Settings settings = platform::hosts::load_settings_from_environment();
        config = platform::hosts::machine_config_for(settings, platform::hosts::find_host("headless")->properties);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program_name, e.what());
        return platform::hosts::settings_error_status;
    }
    try {
        platform::pc::Machine machine(config);
        {
            // The inner block ends the scope before finish is called. If a measurement throws, the
            // scope is unwound too and finish is skipped.
            platform::pc::Machine_scope scope(machine);
            print_measurements();
        }
        machine.finish(0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program_name, e.what());
        return 1;
    }
    return 0;
}
