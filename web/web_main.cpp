// The site's program: reads the page's query, then runs KOB or KOB2 on the
// virtual PC in the web host. The page calls the exported functions below
// for its input while the machine waits.
#include <emscripten.h>

#include <exception>
#include <string>
#include <vector>

#include "kob/cube.h"
#include "kob2/quick.h"
#include "platform/hosts/web/host_web.h"
#include "platform/hosts/web/web_page.h"
#include "platform/hosts/web/web_query.h"

namespace {

constexpr int settings_error_status = 2;
constexpr std::size_t key_name_bytes = 32;

platform::hosts::Web_host* g_host = nullptr;
char g_key_name[key_name_bytes] = {};

} // namespace

extern "C" {

// The page writes a key's name (KeyboardEvent.key, UTF-8) here before
// calling kob_key_down.
EMSCRIPTEN_KEEPALIVE char* kob_key_name_buffer() { return g_key_name; }
EMSCRIPTEN_KEEPALIVE int kob_key_down(int ctrl, int alt, int meta, int repeat) {
    g_key_name[key_name_bytes - 1] = '\0';
    return g_host ? g_host->key_down(g_key_name, ctrl != 0, alt != 0, meta != 0, repeat != 0) : 0;
}
EMSCRIPTEN_KEEPALIVE void kob_tap() {
    if (g_host) g_host->tap();
}
EMSCRIPTEN_KEEPALIVE void kob_quit() {
    if (g_host) g_host->quit();
}
EMSCRIPTEN_KEEPALIVE int kob_toggle_pause() { return g_host && g_host->toggle_pause() ? 1 : 0; }

} // extern "C"

int main() {
    using namespace platform::hosts;
    Web_run run;
    platform::picture::Console_font font;
    try {
        run = parse_web_query(web_page::query());
        font = platform::picture::Console_font::from_psf(web_page::font(), "default8x16.psf");
    } catch (const platform::pc::Settings_error& e) {
        web_page::show_error(e.what());
        return settings_error_status;
    } catch (const std::exception& e) {
        web_page::show_error(e.what());
        return 1;
    }

    Web_host host(run.settings, font);
    run.config.host_turn = &host;
    platform::pc::Machine machine(run.config);
    std::vector<std::string> words = run.args;
    words.insert(words.begin(), run.demo);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const Program program{run.demo == "kob" ? "kob" : "kob2", run.demo == "kob" ? &cube::main : &quick::main,
                          static_cast<int>(words.size()), argv.data()};
    g_host = &host;
    const int status = host.run(machine, program);
    g_host = nullptr;
    return status;
}
