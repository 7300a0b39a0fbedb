// QUICK: the KOB2 program: greeting, scroller, melody and ball flag.
#pragma once

#include <cstdint>

#include "platform/pc/types.h"

namespace quick {

extern std::int16_t yesound;
extern std::int16_t Denob;

int main(int argc, char** argv);
void Check_command_line(char** argv);
void Fly_Greet(byte* screen_buffer);
void Put_letter(std::int16_t position, byte* screen_buffer);
void Do_sphears(std::int16_t count, byte* screen_buffer);
void Show_info();

} // namespace quick
