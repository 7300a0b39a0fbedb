// kob.scr, KOB as a Windows screen saver: Windows starts it with /s (the
// whole screen), /p HWND (the preview in the screen saver settings) or /c
// (its settings dialog). CUBE gets a command line of exactly one argument,
// which skips its info screen as "KOB NOINFO" did.
#include <cstdio>
#include <vector>

#include "kob/cube.h"
#include "platform/hosts/run.h"
#include "platform/hosts/screensaver/saver_win32.h"
#include "platform/hosts/screensaver/scr_args.h"
#include "platform/hosts/win32/win32_target.h"

namespace hosts = platform::hosts;

int main(int argc, char** argv) {
    hosts::Scr_command command;
    try {
        command = hosts::parse_scr_args(argc, argv);
    } catch (const hosts::Scr_args_error& e) {
        std::fprintf(stderr, "kob: %s\n", e.what());
        return hosts::settings_error_status;
    }
    if (command.kind == hosts::Scr_command::Kind::configure) return hosts::run_saver_dialog(command.window);

    std::vector<hosts::Given_setting> given;
    try {
        given = hosts::saver_given_settings(hosts::read_saver_values(), hosts::all_settings());
    } catch (const platform::pc::Settings_error& e) {
        std::fprintf(stderr, "kob: %s\n", e.what());
        return hosts::settings_error_status;
    }

    // A second full-screen saver while one runs does nothing.
    if (command.kind == hosts::Scr_command::Kind::show && !hosts::claim_the_only_saver()) return 0;
    const hosts::Win32_target target{command.kind == hosts::Scr_command::Kind::show
                                         ? hosts::Win32_target::Kind::screen_saver
                                         : hosts::Win32_target::Kind::preview,
                                     command.window};
    for (hosts::Given_setting& g : hosts::win32_target_settings(target)) given.push_back(std::move(g));

    char noinfo[] = "NOINFO";
    char* one_argument[] = {argv[0], noinfo, nullptr};
    return hosts::run_program("kob", cube::main, 2, one_argument, given);
}
