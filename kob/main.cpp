// The KOB executable: runs CUBE on the virtual PC.
//
// Started by XScreenSaver ("kob --root", "kob --window-id ID") it draws
// into the screen saver's window, and CUBE gets a command line of exactly
// one argument, which skips its info screen as "KOB NOINFO" did.
#include <cstdio>
#include <cstdlib>

#include "kob/cube.h"
#include "platform/hosts/run.h"
#include "platform/hosts/screensaver/screensaver_args.h"

int main(int argc, char** argv) {
    std::optional<unsigned long> window;
    try {
        window = platform::hosts::screensaver_window(argc, argv, std::getenv("XSCREENSAVER_WINDOW"));
    } catch (const platform::hosts::Screensaver_args_error& e) {
        std::fprintf(stderr, "kob: %s\n", e.what());
        return platform::hosts::settings_error_status;
    }
    if (window) {
        char noinfo[] = "NOINFO";
        char* one_argument[] = {argv[0], noinfo, nullptr};
        return platform::hosts::run_program("kob", cube::main, 2, one_argument,
                                            platform::hosts::screensaver_settings(*window));
    }
    return platform::hosts::run_program("kob", cube::main, argc, argv);
}
