// settings_doc: prints the settings' documentation made from the settings
// table, "--markdown" for the README, "--man" for the man pages.
#include <cstdio>
#include <cstring>

#include "platform/hosts/settings_doc.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--markdown") == 0) {
        std::fputs(platform::hosts::settings_markdown().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--man") == 0) {
        std::fputs(platform::hosts::settings_man().c_str(), stdout);
        return 0;
    }
    std::fputs("usage: settings_doc --markdown | --man\n", stderr);
    return 2;
}
