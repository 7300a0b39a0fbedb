/*
 * Chooses once where standard output and error go: the streams the parent gave, a console, or a
 * temporary file. The file is used only when neither stream is usable and no console can be had;
 * an exit handler then shows its text in a message box and deletes it.
 */
#include "platform/hosts/win32/win32_messages.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::hosts {

namespace {

bool has_stream(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    // A GUI program can hold a null or dead handle here, so the handle's type is asked too.
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// The kept messages: a temporary file that standard output and error
// both append to, read back at the end.
std::string kept_path;

// The message box title: "C:\dir\game.exe" gives "game".
std::string program_name() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, n);
    const std::size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

void show_kept_messages() {
    // Closed before the file is read and deleted, as Windows does not delete a file these streams
    // hold open.
    std::fclose(stdout);
    std::fclose(stderr);
    std::string text;
    if (FILE* in = std::fopen(kept_path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    DeleteFileA(kept_path.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) MessageBoxA(nullptr, text.c_str(), program_name().c_str(), MB_OK | MB_SETFOREGROUND);
}

void keep_messages() {
    char directory[MAX_PATH] = {}, path[MAX_PATH] = {};
    if (GetTempPathA(MAX_PATH, directory) == 0 || GetTempFileNameA(directory, "kob", 0, path) == 0) return;
    kept_path = path;
    for (FILE* stream : {stdout, stderr}) {
        // Append mode keeps the two streams from overwriting each other; without buffering their
        // messages stay in the order written.
        if (std::freopen(path, "a", stream) != nullptr) std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    std::atexit(show_kept_messages);
}

} // namespace

void start_win32_messages() {
    static bool started = false;
    if (started) return;
    started = true;
    const bool out = has_stream(STD_OUTPUT_HANDLE), err = has_stream(STD_ERROR_HANDLE);
    if (out && err) return;
    // Quit_signals may have attached to the console already: attached is
    // attached, whoever did it.
    if (GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS) ||
        GetLastError() == ERROR_ACCESS_DENIED) {
        // Only the stream without a target moves to the console; a redirected one stays.
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
        return;
    }
    if (!out && !err) keep_messages();
}

} // namespace platform::hosts
