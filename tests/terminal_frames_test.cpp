// What the demos cost on a terminal: both programs run on the virtual PC,
// every presented screen is drawn the way the terminal host draws it, and
// the bytes each frame sends are counted. After the first picture a
// typical frame must stay within a few kilobytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "demo_program.h"
#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/pc/machine.h"
#include "platform/hosts/terminal/terminal_encoder.h"
#include "platform/hosts/terminal/terminal_view.h"
#include "vt_screen.h"

namespace platform {
namespace {

// Over a whole run, and in the steady state the demo keeps up forever
// (KOB2 with its ball flag complete, where most of the flag moves every
// frame).
constexpr std::size_t typical_frame_limit_bytes = 4096;
constexpr std::size_t steady_frame_limit_bytes = 8192;
constexpr std::int64_t steady_span_ns = 3'000'000'000;

class Frame_meter : public platform::pc::Machine_observer {
public:
    Frame_meter(int columns, int rows)
        : encoder_(platform::hosts::Color_depth::truecolor),
          grid_(columns, rows),
          screen_(columns, rows) {
        std::string out;
        encoder_.reset(columns, rows, out);
        screen_.feed(out);
    }

    void on_frame(const platform::pc::Screen_state& state) override {
        compose_picture(state, platform::hosts::Color_depth::truecolor, grid_);
        std::string out;
        encoder_.update(grid_, out);
        total_bytes += out.size();
        if (state.mode == 0x13) {
            if (graphics_frames_++ > 0) {
                sizes.push_back(out.size());
                times_ns.push_back(state.t_ns);
            } else {
                first_bytes = out.size();
            }
        }
        screen_.feed(out);
        // Now and then the model terminal is checked against the picture.
        if (++frames_ % 97 == 0) check_screen();
    }

    void check_screen() {
        ASSERT_TRUE(screen_.errors.empty()) << screen_.errors.front();
        for (int y = 0; y < grid_.rows(); ++y)
            for (int x = 0; x < grid_.columns(); ++x)
                ASSERT_TRUE(screen_.look(x, y) == grid_.at(x, y)) << "frame " << frames_ << " cell " << x << "," << y;
    }

    std::size_t first_bytes = 0;
    std::size_t total_bytes = 0;
    std::vector<std::size_t> sizes; // graphics frames after the first
    std::vector<std::int64_t> times_ns;

private:
    platform::hosts::Terminal_encoder encoder_;
    platform::hosts::Cell_grid grid_;
    vt::Screen screen_;
    int graphics_frames_ = 0;
    int frames_ = 0;
};

struct Summary {
    std::size_t median = 0, p90 = 0, max = 0;
    double mean = 0;
};

Summary summarize(std::vector<std::size_t> sizes) {
    Summary s;
    if (sizes.empty()) return s;
    std::sort(sizes.begin(), sizes.end());
    s.median = sizes[sizes.size() / 2];
    s.p90 = sizes[sizes.size() * 9 / 10];
    s.max = sizes.back();
    s.mean = static_cast<double>(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0})) /
             static_cast<double>(sizes.size());
    return s;
}

using demo_program::Program_case;

struct Size_case {
    int columns;
    int rows;
    // What the whole run sent at most for each program when the encoder's
    // choices were last changed; a change to the encoder may send less,
    // never more.
    std::size_t kob_bytes;
    std::size_t kob2_bytes;
};

std::string case_name(const ::testing::TestParamInfo<std::tuple<Program_case, Size_case>>& param_info) {
    const Program_case& program = std::get<0>(param_info.param);
    const Size_case& size = std::get<1>(param_info.param);
    return std::string(program.name) + "_" + std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

class Terminal_frames : public ::testing::TestWithParam<std::tuple<Program_case, Size_case>> {};

TEST_P(Terminal_frames, TypicalFrameIsAFewKilobytes) {
    const auto& [program, size] = GetParam();
    const platform::pc::Machine_config config = demo_program::machine_config(program);
    platform::pc::Machine machine(config);
    Frame_meter meter(size.columns, size.rows);
    machine.add_observer(&meter);
    demo_program::run(machine, program);
    meter.check_screen();
    ASSERT_GT(meter.sizes.size(), 100u);
    const Summary all = summarize(meter.sizes);
    std::vector<std::size_t> steady;
    for (std::size_t i = 0; i < meter.sizes.size(); ++i)
        if (meter.times_ns[i] >= config.quit_at_ns.value() - steady_span_ns) steady.push_back(meter.sizes[i]);
    ASSERT_GT(steady.size(), 50u);
    const Summary last = summarize(steady);
    std::printf("%s at %dx%d: %zu bytes in all; first picture %zu bytes; %zu frames after it: median %zu, mean %.0f, "
                "90%% %zu, max %zu; "
                "last %zu frames: median %zu, mean %.0f, 90%% %zu, max %zu\n",
                program.name, size.columns, size.rows, meter.total_bytes, meter.first_bytes, meter.sizes.size(),
                all.median, all.mean, all.p90, all.max, steady.size(), last.median, last.mean, last.p90, last.max);
    EXPECT_LE(all.median, typical_frame_limit_bytes);
    EXPECT_LE(meter.total_bytes, std::string(program.name) == "kob" ? size.kob_bytes : size.kob2_bytes);
    EXPECT_LE(last.median, steady_frame_limit_bytes);
}

// The view draws each frame from the rows that changed since the last
// one; a message or a reset between two frames must not leave the next
// frame drawn from a stale picture. The model terminal is checked against
// the picture composed afresh after every frame.
class View_checker : public platform::pc::Machine_observer {
public:
    View_checker(int columns, int rows)
        : view_(platform::hosts::Color_depth::truecolor, platform::hosts::Terminal_graphics{},
                platform::picture::Aspect::classic),
          grid_(columns, rows),
          screen_(columns, rows) {
        std::string out;
        view_.reset(platform::picture::Size{columns, rows}, platform::picture::Size{}, out);
        screen_.feed(out);
    }

    void on_frame(const platform::pc::Screen_state& state) override {
        if (failed_) return;
        std::string out;
        ++frames;
        if (frames % 23 == 0) view_.show_message("the terminal is too small", out);
        if (frames % 37 == 0) view_.reset(platform::picture::Size{grid_.columns(), grid_.rows()}, {}, out);
        view_.show(state, out);
        screen_.feed(out);
        compose_picture(state, platform::hosts::Color_depth::truecolor, grid_);
        if (!screen_.errors.empty()) {
            failed_ = true;
            ADD_FAILURE() << "frame " << frames << ": " << screen_.errors.front();
            return;
        }
        for (int y = 0; y < grid_.rows(); ++y)
            for (int x = 0; x < grid_.columns(); ++x)
                if (!(screen_.look(x, y) == grid_.at(x, y))) {
                    failed_ = true;
                    ADD_FAILURE() << "frame " << frames << " cell " << x << "," << y;
                    return;
                }
    }

    int frames = 0;

private:
    platform::hosts::Terminal_view view_;
    platform::hosts::Cell_grid grid_;
    vt::Screen screen_;
    bool failed_ = false;
};

TEST(TerminalView, EveryFrameShowsThePictureThroughMessagesAndResets) {
    // KOB2 from its info screen (text) into the scroller (mode 13h), at
    // full size and reduced.
    for (const platform::picture::Size size : {platform::picture::Size{320, 100}, platform::picture::Size{120, 40}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Program_case kob2{"kob2", &quick::main, nullptr, "1:x", 5.0};
        platform::pc::Machine machine(demo_program::machine_config(kob2));
        View_checker checker(size.width, size.height);
        machine.add_observer(&checker);
        demo_program::run(machine, kob2);
        EXPECT_GT(checker.frames, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Demos, Terminal_frames,
                         // KOB2's ball flag is complete after about 27 s.
                         ::testing::Combine(::testing::Values(Program_case{"kob", &cube::main, "NOINFO", "", 10.0},
                                                              Program_case{"kob2", &quick::main, "N", "", 32.0}),
                                            ::testing::Values(Size_case{80, 25, 295'714, 482'973},
                                                              Size_case{330, 110, 928'870, 1'598'735})),
                         &case_name);

} // namespace
} // namespace platform
