// Built into the programs and the tests in the sanitizer build only. SDL's
// X11 video loads libdbus, which keeps allocations of its own for the life
// of the process (also when opening a display fails); the leak checker is
// told to pass over those, and only those, without a word on standard
// error, where the programs' own messages are checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
