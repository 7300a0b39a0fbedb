/*
 * Joins the C++ host to the page's script: the EM_JS functions hold the JavaScript, and the
 * web_page functions wrap them in C++ types. Strings cross as pointers that the glue decodes from
 * UTF-8, while pixels and samples cross as views of the module's memory. Only kob_page_sleep is
 * asynchronous, holding its C++ caller until the page's promise settles.
 */
#include "platform/hosts/web/web_page.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// The glue: each of these calls the page script's object `kobPage`.

EM_JS(char*, kob_page_query, (), {
    const text = location.search;
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
});

// Gives 0 for a page without a font; font() then skips the copy, which would throw on a missing
// array.
EM_JS(int, kob_page_font_size, (), { return kobPage.font ? kobPage.font.length : 0; });
// Needs room for kob_page_font_size() bytes at out.
EM_JS(void, kob_page_font_copy, (std::uint8_t * out), { HEAPU8.set(kobPage.font, out); });

EM_JS(void, kob_page_show_error, (const char* message), { kobPage.showError(UTF8ToString(message)); });
EM_JS(void, kob_page_start, (const char* demo, int square, int volume),
      { kobPage.start(UTF8ToString(demo), square != 0, volume); });
// The view covers the whole picture at four bytes a pixel, so 640 by 400 gives 1,024,000 bytes;
// the changed rectangle goes along as plain numbers.
EM_JS(void, kob_page_draw,
      (const std::uint8_t* rgba, int width, int height, int x, int y, int changed_width, int changed_height,
       double t_ms),
      {
          kobPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, x, y, changed_width,
                       changed_height, t_ms);
      });
EM_JS(void, kob_page_show_paused, (int paused), { kobPage.showPaused(paused != 0); });
EM_JS(void, kob_page_key_typed, (const char* item), { kobPage.keyTyped(UTF8ToString(item)); });
EM_JS(void, kob_page_show_end, (int status), { kobPage.showEnd(status); });

// Needs a build that can suspend the C++ stack (Asyncify or JSPI). Page events can run during the
// await.
EM_ASYNC_JS(void, kob_page_sleep, (double ms), { await kobPage.sleep(ms); });

EM_JS(int, kob_page_sound_allowed, (), { return kobPage.soundAllowed() ? 1 : 0; });
EM_JS(void, kob_page_sound_blocked, (), { kobPage.soundBlocked(); });
// The pointer is a byte address but HEAP16 counts 16-bit units, so address 4096 becomes index
// 2048.
EM_JS(void, kob_page_play, (const std::int16_t* samples, int count, double first),
      { kobPage.play(HEAP16.subarray(samples >> 1, (samples >> 1) + count), first); });

} // namespace

namespace platform::hosts::web_page {

std::string query() {
    char* text = kob_page_query();
    std::string copy = text;
    // The glue took this memory with _malloc, so it is ours to free once copied.
    std::free(text);
    return copy;
}

std::vector<byte> font() {
    std::vector<byte> bytes(static_cast<std::size_t>(kob_page_font_size()));
    if (!bytes.empty()) kob_page_font_copy(bytes.data());
    return bytes;
}

void show_error(const std::string& message) { kob_page_show_error(message.c_str()); }
void start(const std::string& demo, bool square_pixels, int volume) {
    kob_page_start(demo.c_str(), square_pixels, volume);
}
void draw(const std::uint8_t* rgba, int width, int height, const picture::Rect& changed, double t_ms) {
    kob_page_draw(rgba, width, height, changed.x, changed.y, changed.width, changed.height, t_ms);
}
void show_paused(bool paused) { kob_page_show_paused(paused); }
void show_end(int status) { kob_page_show_end(status); }
void key_typed(const std::string& item) { kob_page_key_typed(item.c_str()); }
void sleep_ms(double ms) { kob_page_sleep(ms); }
bool sound_allowed() { return kob_page_sound_allowed() != 0; }
void sound_blocked() { kob_page_sound_blocked(); }
void play(const std::int16_t* samples, int count, double first) { kob_page_play(samples, count, first); }

} // namespace platform::hosts::web_page
