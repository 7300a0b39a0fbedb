// The BIOS's services on the machine: video (INT 10h: the mode, DAC
// blocks), the keyboard buffer as conio reads it (kbhit, getch), the
// timer tick at vector 8, and its data area at segment 0040h.
//
// Each service is a program operation: it enters through the machine's
// access point and costs machine time as the call would.
#pragma once

#include "platform/pc/types.h"

namespace platform::pc {

class Machine;

class Bios {
public:
    // The data area as the BIOS leaves it at start and its vector 8.
    static void power_on(Machine& m);

    static void set_video_mode(Machine& m, byte mode);
    static void write_dac_block(Machine& m, word first, word count, const byte* rgb);
    static void read_dac_block(Machine& m, word first, word count, byte* rgb);

    static int kbhit(Machine& m);
    static int getch(Machine& m); // waits for a key

    // The BIOS's own vector-8 handler: advances the tick counter at
    // 0040:006C and acknowledges the interrupt controller.
    static void timer_interrupt();

private:
    // A machine told to quit has ESC pressed whenever its buffer is empty.
    static void press_quit_key(Machine& m);
};

} // namespace platform::pc
