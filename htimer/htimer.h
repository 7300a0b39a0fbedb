// HTIMER: microsecond intervals from a tick-counting timer interrupt and
// the counter of 8254 channel 0.
#pragma once

#include <atomic>

#include "platform/pc/dos.h"
#include "platform/pc/types.h"

constexpr byte mode2set = 0x34;
constexpr byte mode3set = 0x36;
constexpr byte latchCmd = 0x00;
constexpr int timer0Data = 0x40;
constexpr int timerMode = 0x43;

extern const dword longVal;
extern far_ptr<word> bios_ticks;
extern interrupt_handler Old08Handler;

void SetTimerMode2(word count);
void SetTimerMode3(word count);

class HTimer {
public:
    HTimer();
    ~HTimer();
    HTimer(const HTimer&) = delete;
    HTimer& operator=(const HTimer&) = delete;

    void timerOn();
    dword getElapsed();
    dword timerOff();
    void setCount(word regCount);

    static void int8Handler();

    // Class-wide state shared by all objects. ticks is also written by
    // int8Handler, which runs inside platform calls whenever interrupts are
    // enabled: an atomic (used with relaxed order) is never cached in a
    // register across those calls and never read half written.
    static std::atomic<dword> ticks;
    static word numTimers;
    static word countVal;

private:
    dword calcElapsed();

    int tmrOn;
    word start8254;
    dword startTick;
};

dword testTimerOnOff();
dword testGetElapsed();
dword testFastCount(word intRate);
