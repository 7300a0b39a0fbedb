// The page around the machine, as the web host reaches it: the script of
// the site (web/site/kob_page.js) does the drawing, the sound and the controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/web/web_picture.h"
#include "platform/pc/types.h"

namespace platform::hosts::web_page {

// The page's query string, "?demo=kob2&...".
std::string query();
// The console font the page fetched (PSF1, uncompressed); empty if none.
std::vector<byte> font();

// Shows a one-line message instead of a demo.
void show_error(const std::string& message);
// The demo starts: its name, the picture's shape, the starting volume.
void start(const std::string& demo, bool square_pixels, int volume);
// Shows an RGBA picture, presented at machine time t_ms, of which only
// `changed` differs from the picture before (the bytes stay where they are
// until the next picture: the page may keep a view of them).
void draw(const std::uint8_t* rgba, int width, int height, const picture::Rect& changed, double t_ms);
void show_paused(bool paused);
// A key the page posted was typed into the machine: its key-script item, so
// that a link to a moment can type it again.
void key_typed(const std::string& item);
void show_end(int status);

// Hands the browser control for about `ms`, or until the page wakes the
// machine (a key, the pause key, the end).
void sleep_ms(double ms);

// Whether the page may play sound (a user gesture has let it).
bool sound_allowed();
// The speaker would sound, but the page may not play sound yet.
void sound_blocked();
// Plays 48 kHz samples that stand for machine time from sample `first` on.
void play(const std::int16_t* samples, int count, double first);

} // namespace platform::hosts::web_page
