// HTIMER: the first HTimer takes over vector 8 and puts channel 0 into mode
// 2; the last one gives both back. A reading is the pair (ticks, latched
// channel-0 counter), taken with interrupts disabled so that both belong to
// the same instant.
#include "htimer/htimer.h"

const dword longVal = 0xFFFFFFFFu; // stands in for 2^32 when ticks has wrapped
far_ptr<word> bios_ticks(0x0040, 0x006C);
interrupt_handler Old08Handler = nullptr;

std::atomic<dword> HTimer::ticks{0};
word HTimer::numTimers = 0;
word HTimer::countVal = 0;

namespace {

constexpr dword pulsesPerMs = 1193;
// Up to here pulses * 1000 fits in 32 bits; above it the division comes first.
constexpr dword multiplyFirstLimit = 4200000;

// The pause of two no-operation instructions the 8254 wants between
// accesses. Every port access on this machine already takes a full bus
// cycle, so nothing more has to happen here.
inline void ioPause() {}

void programChannel0(byte controlWord, word count) {
    outportb(timerMode, controlWord);
    ioPause();
    outportb(timer0Data, static_cast<byte>(count & 0xFF));
    ioPause();
    outportb(timer0Data, static_cast<byte>(count >> 8));
}

// Latches channel 0 and reads the frozen count, low byte first.
word latchChannel0() {
    outportb(timerMode, latchCmd);
    ioPause();
    const byte low = inportb(timer0Data);
    ioPause();
    const byte high = inportb(timer0Data);
    return static_cast<word>(low | (high << 8));
}

word biosTick() { return *bios_ticks; }

} // namespace

void SetTimerMode2(word count) { programChannel0(mode2set, count); }

void SetTimerMode3(word count) { programChannel0(mode3set, count); }

HTimer::HTimer() : tmrOn(0), start8254(0), startTick(0) {
    if (numTimers == 0) {
        SetTimerMode2(0); // 65536: the standard interrupt rate is kept
        Old08Handler = getvect(8);
        setvect(8, &HTimer::int8Handler);
    }
    ++numTimers;
}

HTimer::~HTimer() {
    if (numTimers == 1) {
        SetTimerMode3(countVal);
        setvect(8, Old08Handler);
    }
    --numTimers;
}

void HTimer::int8Handler() {
    ticks.store(ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // A direct call is how a handler chains to the previous one here; it
    // returns to this handler, which then returns from the interrupt.
    Old08Handler();
}

void HTimer::timerOn() {
    disable();
    startTick = ticks.load(std::memory_order_relaxed);
    tmrOn = 1;
    start8254 = latchChannel0();
    enable();
}

dword HTimer::getElapsed() { return calcElapsed(); }

dword HTimer::timerOff() {
    const dword elapsedTime = calcElapsed();
    startTick = 0;
    start8254 = 0;
    tmrOn = 0;
    return elapsedTime;
}

void HTimer::setCount(word regCount) {
    SetTimerMode2(regCount);
    countVal = regCount;
}

dword HTimer::calcElapsed() {
    if (tmrOn == 0) return 0;

    disable();
    const dword endTick = ticks.load(std::memory_order_relaxed);
    const word finish8254 = latchChannel0();
    enable();

    // A count of 0 stands for 65536 pulses but is reckoned as 65535.
    const word pulsesPerTick = countVal == 0 ? 65535 : countVal;

    dword numTicks = 0;
    if (startTick > endTick)
        numTicks = longVal - startTick + endTick; // ticks wrapped since timerOn
    else
        numTicks = endTick - startTick;

    // Pulses left in the tick of the last reading.
    const dword restOfLastTick = static_cast<word>(pulsesPerTick - finish8254);
    dword elapsedTime = 0;
    if (numTicks == 0)
        elapsedTime = static_cast<word>(start8254 - finish8254);
    else if (numTicks == 1)
        elapsedTime = dword{start8254} + restOfLastTick;
    else
        elapsedTime = (numTicks - 1) * dword{pulsesPerTick} + dword{start8254} + restOfLastTick;

    if (elapsedTime > multiplyFirstLimit)
        elapsedTime = (elapsedTime / pulsesPerMs) * 1000;
    else
        elapsedTime = (elapsedTime * 1000) / pulsesPerMs;
    return elapsedTime;
}

namespace {

// Spins until the BIOS tick word differs from `lastTick`.
void spinWhileTickIs(word lastTick) {
    while (biosTick() == lastTick) {}
}

// Waits for a BIOS tick, then returns the tick word as it is now.
word afterNextBiosTick() {
    spinWhileTickIs(biosTick());
    return biosTick();
}

} // namespace

dword testTimerOnOff() {
    HTimer timer1;
    const word lastTick = afterNextBiosTick();
    timer1.timerOn();
    spinWhileTickIs(lastTick);
    const dword etime = timer1.timerOff();
    return etime;
}

dword testGetElapsed() {
    HTimer timer1;
    const word lastTick = afterNextBiosTick();
    timer1.timerOn();
    spinWhileTickIs(lastTick);
    const dword etime = timer1.getElapsed();
    timer1.timerOff();
    return etime;
}

dword testFastCount(word intRate) {
    HTimer timer1;
    timer1.setCount(intRate);
    const word lastTick = afterNextBiosTick();
    timer1.timerOn();
    spinWhileTickIs(lastTick);
    const dword etime = timer1.getElapsed();
    timer1.setCount(0);
    return etime;
}
