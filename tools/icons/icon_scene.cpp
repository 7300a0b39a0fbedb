/*
 * Runs a demo on a virtual-time machine up to a chosen moment and makes pictures of the frame
 * shown then. capture_frame attaches an observer that copies frames as they are presented, and
 * returns the last copy. flag_icon and screenshot both render that state to RGB first; the former
 * crops to the flag, the latter scales the whole picture.
 */
#include "tools/icons/icon_scene.h"

#include <memory>
#include <stdexcept>

#include "kob/cube.h"
#include "kob2/quick.h"

namespace icons {

namespace {

using platform::pc::Screen_state;

// The monitors of the time showed 320x200 at 4:3: each pixel 1.2 times as
// tall as it is wide.
constexpr double pixel_aspect = 1.2;
// In source pixels, so the border grows and shrinks with the icon size.
constexpr int margin_px = 2;
// Closes the gaps between the balls of a flag (sprites 5 pixels apart).
constexpr int outline_radius_px = 2;
constexpr int screenshot_width_px = 640;
constexpr int screenshot_height_px = 480;

platform::picture::Rgb_image graphics_picture(const Screen_state& frame) {
    if (!platform::picture::is_graphics(frame)) throw std::runtime_error("the frame is not in the graphics mode");
    platform::picture::Rgb_image picture;
    platform::picture::render_screen(frame, platform::picture::Console_font{}, platform::picture::Render_options{},
                                     picture);
    return picture;
}

// Keeps the last state presented at or before a machine time.
class Frame_keeper : public platform::pc::Machine_observer {
public:
    explicit Frame_keeper(std::int64_t until_ns) : until_ns_(until_ns) {}

    void on_frame(const Screen_state& state) override {
        if (state.t_ns > until_ns_) return;
        // Allocated on the first frame in time, so a null kept() means that none arrived.
        if (!kept_) kept_ = std::make_unique<Screen_state>();
        *kept_ = state;
    }

    const Screen_state* kept() const { return kept_.get(); }

private:
    std::int64_t until_ns_;
    std::unique_ptr<Screen_state> kept_;
};

} // namespace

const std::vector<Icon_scene>& icon_scenes() {
    // KOB: the dot flag well into its wave. KOB2: the ball flag complete
    // (it starts with the 111th character of the scroll text, about 27 s
    // in, and gains one ball a frame).
    static const std::vector<Icon_scene> scenes = {
        {"kob", &cube::main, {"NOINFO"}, 1.8, Rect{50, 90, 270, 90}, Downscale::brightest, Background::screen},
        {"kob2", &quick::main, {"N"}, 33.6, Rect{61, 94, 190, 85}, Downscale::average, Background::transparent},
    };
    return scenes;
}

// The pointer leads into the static table and stays valid until the program exits.
const Icon_scene* find_icon_scene(const std::string& name) {
    for (const Icon_scene& s : icon_scenes())
        if (name == s.name) return &s;
    return nullptr;
}

Screen_state capture_frame(const Icon_scene& scene) {
    const auto frame_ns = static_cast<std::int64_t>(scene.frame_at_s * 1e9);
    Frame_keeper keeper(frame_ns);
    platform::pc::Machine_config config;
    config.clock = platform::pc::Clock_kind::virtual_time;
    // The same instant limits the keeper, so a frame presented while the program is shutting down
    // does not replace the wanted one.
    config.quit_at_ns = frame_ns;
    platform::pc::Machine machine(config);
    machine.add_observer(&keeper);

    std::vector<std::string> words = {scene.name};
    words.insert(words.end(), scene.arguments.begin(), scene.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since growing it could move the strings. The
    // closing null is not counted in argc.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int status = platform::hosts::run_on_machine(
        machine, platform::hosts::Program{scene.name, scene.main, static_cast<int>(words.size()), argv.data()});
    if (status != 0) throw std::runtime_error("the program ended with status " + std::to_string(status));
    // A zero status alone does not prove the moment was reached: a program may end normally too
    // early, which the machine's clock shows.
    if (keeper.kept() == nullptr || machine.now_ns() < frame_ns)
        throw std::runtime_error("the program ended before " + std::to_string(scene.frame_at_s) + " s");
    return *keeper.kept();
}

Rgba_image flag_icon(const Icon_scene& scene, const Screen_state& frame, int size_px) {
    const platform::picture::Rgb_image picture = graphics_picture(frame);
    // Read from entry 0 of the frame's own DAC, so it follows whatever palette the demo has set.
    const platform::picture::Rgb background = platform::picture::dac_rgb(frame.dac, 0);
    const std::optional<Rect> flag = bounding_box(picture, scene.flag_window, background);
    if (!flag) throw std::runtime_error("no flag in the frame");
    Transparency transparency;
    // Otherwise the default stays, with no background and radius 0, and everything in the crop
    // that lies inside the picture is opaque.
    if (scene.background == Background::transparent) transparency = Transparency{background, outline_radius_px};
    return scale_picture(picture, square_around(*flag, margin_px, pixel_aspect), size_px, size_px, scene.downscale,
                         transparency);
}

// A 320x200 picture is stretched 2 times across and 2.4 times down, which gives the pixel aspect
// of 1.2. Each output pixel then covers one source pixel, so averaging blends no colours.
Rgba_image screenshot(const Screen_state& frame) {
    const platform::picture::Rgb_image picture = graphics_picture(frame);
    return scale_picture(picture, Rect{0, 0, picture.width, picture.height}, screenshot_width_px, screenshot_height_px,
                         Downscale::average, Transparency{});
}

} // namespace icons
