// kob_icons: the demos' icons, made from their own pictures.
//
//     kob_icons PROGRAM DIRECTORY
//     kob_icons --screenshot PROGRAM FILE
//
// runs PROGRAM (kob or kob2) headless on the virtual clock to the frame its
// icon shows and writes DIRECTORY/<N>x<N>/apps/PROGRAM.png for each size of
// the hicolor icon theme, or that whole frame at 640x480 as FILE. The
// frame, and so every file, is the same on every run.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/icons/icon_png.h"
#include "tools/icons/icon_scene.h"

namespace {

void write_icons(const icons::Icon_scene& scene, const platform::pc::Screen_state& frame,
                 const std::filesystem::path& directory) {
    for (const int size_px : icons::icon_sizes_px) {
        const std::string size = std::to_string(size_px);
        const std::filesystem::path apps = directory / (size + "x" + size) / "apps";
        std::filesystem::create_directories(apps);
        icons::write_png(icons::flag_icon(scene, frame, size_px), (apps / (std::string(scene.name) + ".png")).string());
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool screenshot = argc == 4 && std::strcmp(argv[1], "--screenshot") == 0;
    if (argc != 3 && !screenshot) {
        std::fputs("usage: kob_icons kob|kob2 DIRECTORY, or kob_icons --screenshot kob|kob2 FILE\n", stderr);
        return 2;
    }
    const char* program = argv[argc - 2];
    const char* target = argv[argc - 1];
    const icons::Icon_scene* scene = icons::find_icon_scene(program);
    if (scene == nullptr) {
        std::fprintf(stderr, "kob_icons: no icon for \"%s\" (kob or kob2)\n", program);
        return 2;
    }
    try {
        const platform::pc::Screen_state frame = icons::capture_frame(*scene);
        if (screenshot)
            icons::write_png(icons::screenshot(frame), target);
        else
            write_icons(*scene, frame, target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kob_icons: %s: %s\n", program, e.what());
        return 1;
    }
    return 0;
}
