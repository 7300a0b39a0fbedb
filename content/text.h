// TEXT: the greeting and the scroll text of KOB2.
#pragma once

constexpr int greet_text_length = 66; // with the terminating 0
constexpr int text_length = 615;      // with the terminating 0

extern const char greet_text[greet_text_length];
extern const char text[text_length];
