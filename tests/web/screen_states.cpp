// The headless host's screen states at chosen machine times, as the web
// tests compare them with the page's canvas.
//
//   kob_screen_states QUERY OUT_DIR SECONDS[,SECONDS...]
//
// QUERY is the page's query ("?demo=kob2&keys=0.5:x"); it is read as the
// page reads it, but the run is the headless host's (virtual clock). For
// each time it writes OUT_DIR/N.ppm (N counts from 0): the last state
// presented at or before that time, rendered as the page renders it. It
// prints one line per time: "N t_ns frame_number frame_t_ns next_drawn_ns
// clean": next_drawn_ns is when the next state's first change was made (-1
// if there was none), and clean is 0 when that was at or before the time
// (the page, pausing there, would show a state the headless host never
// presented).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/host.h"
#include "platform/hosts/machine_config.h"
#include "platform/hosts/web/web_query.h"
#include "platform/picture/render.h"

namespace {

using namespace platform::picture;
using namespace platform::hosts;

struct Wanted {
    std::int64_t t_ns;
    std::optional<platform::pc::Screen_state> state;
    std::int64_t next_drawn_ns = -1;
};

class Screen_catcher : public platform::pc::Machine_observer {
public:
    explicit Screen_catcher(std::vector<Wanted>& wanted) : wanted_(wanted) {}

    void on_frame(const platform::pc::Screen_state& s) override {
        for (Wanted& w : wanted_) {
            if (s.t_ns <= w.t_ns)
                w.state = s;
            else if (w.state && w.state->number + 1 == s.number)
                w.next_drawn_ns = s.drawn_ns;
        }
    }

private:
    std::vector<Wanted>& wanted_;
};

void write_ppm(const std::string& path, const Rgb_image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    for (const Rgb p : image.pixels) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kob_screen_states QUERY OUT_DIR SECONDS[,SECONDS...]\n");
        return 2;
    }
    try {
        const Web_run run = parse_web_query(argv[1]);
        const std::string out_dir = argv[2];
        std::vector<Wanted> wanted;
        for (std::string rest = argv[3]; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            wanted.push_back({static_cast<std::int64_t>(std::stod(rest.substr(0, comma)) * 1e9), std::nullopt});
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
        std::int64_t last_ns = 0;
        for (const Wanted& w : wanted) last_ns = std::max(last_ns, w.t_ns);

        platform::pc::Settings settings = run.settings;
        settings.set("KOB_CLOCK", "virtual");
        platform::pc::Machine_config config = machine_config_for(settings, find_host("headless")->properties);
        config.quit_at_ns = last_ns + 1'000'000'000;
        platform::pc::Machine machine(config);
        Screen_catcher catcher(wanted);
        machine.add_observer(&catcher);

        std::vector<std::string> words = run.args;
        words.insert(words.begin(), run.demo);
        std::vector<char*> program_argv;
        for (std::string& w : words) program_argv.push_back(w.data());
        program_argv.push_back(nullptr);
        run_on_machine(machine, Program{run.demo.c_str(), run.demo == "kob" ? &cube::main : &quick::main,
                                        static_cast<int>(words.size()), program_argv.data()});

        const Console_font font = Console_font::load("");
        Rgb_image image;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const Wanted& w = wanted[i];
            if (!w.state) throw std::runtime_error("no screen state before " + std::to_string(w.t_ns) + " ns");
            render_screen(*w.state, font, Render_options{}, image);
            write_ppm(out_dir + "/" + std::to_string(i) + ".ppm", image);
            const bool clean = w.next_drawn_ns < 0 || w.next_drawn_ns > w.t_ns;
            std::printf("%zu %lld %llu %lld %lld %d\n", i, static_cast<long long>(w.t_ns),
                        static_cast<unsigned long long>(w.state->number), static_cast<long long>(w.state->t_ns),
                        static_cast<long long>(w.next_drawn_ns), clean ? 1 : 0);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kob_screen_states: %s\n", e.what());
        return 1;
    }
    return 0;
}
