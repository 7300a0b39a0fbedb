// Code page 437 as the VGA's character generator draws it: the Unicode
// character for each of the 256 glyphs, control codes included.
#pragma once

#include <string>

#include "platform/pc/types.h"

namespace platform::picture {

// The Unicode character whose shape is the VGA glyph of `code`.
// 00h and FFh are blank glyphs and give U+0020 and U+00A0.
char32_t cp437_to_unicode(byte code);

// The CP437 byte showing `c`, or -1 when no glyph shows it. Every
// character cp437_to_unicode gives maps back to its byte.
int unicode_to_cp437(char32_t c);

// Appends `c` as UTF-8.
void append_utf8(std::string& out, char32_t c);

} // namespace platform::picture
