// Where a Windows program's messages go. The programs are GUI programs, so
// Windows gives them no console: standard output and error stay where the
// parent put them when it redirected them; else they go to the console of
// the parent when it has one (a program started from a command prompt);
// else they are kept and shown in one message box as the program ends.
#pragma once

namespace platform::hosts {

// Sets the streams up (once; before anything is written).
void start_win32_messages();

} // namespace platform::hosts
