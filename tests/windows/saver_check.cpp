// Drives kob.scr under Windows (or Wine) as the screen saver settings do:
//   saver_check preview KOB_SCR    a parent window for /p HWND: kob.scr must
//                                  put its window into it, follow its size,
//                                  and end with status 0 once it is destroyed
//   saver_check configure KOB_SCR  the /c dialog: shows what is stored,
//                                  stores what is chosen on OK, refuses a bad
//                                  value, stores nothing on Cancel
// Prints one line per failure and exits 1 on any.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "saver_check: %s\n", what.c_str());
        ++failures;
    }
}

// Handles the messages of our own windows until `done` or `timeout_ms`.
bool pump_until(const std::function<bool()>& done, DWORD timeout_ms) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

PROCESS_INFORMATION start(const std::string& scr, const std::string& arguments) {
    std::string command_line = "\"" + scr + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "saver_check: cannot start %s (Windows error %lu)\n", command_line.c_str(),
                     GetLastError());
        std::exit(1);
    }
    return process;
}

// The exit status once it has ended within `timeout_ms`, else -1 (and it is ended).
long ended_status(PROCESS_INFORMATION& process, DWORD timeout_ms) {
    const bool ended =
        pump_until([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, timeout_ms);
    DWORD status = 0;
    if (!ended) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ended ? static_cast<long>(status) : -1;
}

int preview(const std::string& scr) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    cls.lpszClassName = L"saver-check-parent";
    RegisterClassW(&cls);
    HWND parent = CreateWindowExW(0, cls.lpszClassName, L"preview parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                  200, 170, nullptr, nullptr, cls.hInstance, nullptr);
    RECT inside{0, 0, 152, 112};
    AdjustWindowRect(&inside, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(parent, nullptr, 0, 0, inside.right - inside.left, inside.bottom - inside.top, SWP_NOMOVE);
    PROCESS_INFORMATION process = start(scr, "/p " + std::to_string(reinterpret_cast<unsigned long long>(parent)));

    // Wine shows nothing that another process draws into a child of our
    // window (neither on the X display nor to GetDC here), so the picture
    // itself is checked in kob.scr's own process by the host's tests
    // (win32_target_test); here: the window kob.scr puts into the parent.
    HWND child = nullptr;
    check(
        pump_until([&] { return (child = FindWindowExW(parent, nullptr, L"kob-machine", nullptr)) != nullptr; }, 30000),
        "/p made no window in its parent within 30 s");
    if (child != nullptr) {
        const auto follows = [&](int w, int h) {
            return pump_until(
                [&] {
                    RECT r{};
                    GetClientRect(child, &r);
                    return IsWindowVisible(child) && r.right == w && r.bottom == h;
                },
                10000);
        };
        check(follows(152, 112), "the preview does not fill its parent's 152x112");
        RECT larger{0, 0, 304, 228};
        AdjustWindowRect(&larger, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(parent, nullptr, 0, 0, larger.right - larger.left, larger.bottom - larger.top, SWP_NOMOVE);
        check(follows(304, 228), "the preview does not follow its parent to 304x228");
        check(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT, "kob.scr /p ended while its parent was there");
    }
    DestroyWindow(parent);
    const long status = ended_status(process, 15000);
    check(status == 0,
          "kob.scr /p did not end with status 0 once its parent was destroyed (status " + std::to_string(status) + ")");
    return failures == 0 ? 0 : 1;
}

const wchar_t key_name[] = L"Software\\KOB\\Screen saver";

std::map<std::wstring, std::wstring> stored() {
    std::map<std::wstring, std::wstring> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
    for (const wchar_t* name : {L"Scale", L"Aspect", L"Volume", L"Sound"}) {
        wchar_t text[64] = {};
        DWORD size = sizeof text - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
            type == REG_SZ)
            values[name] = text;
    }
    RegCloseKey(key);
    return values;
}

std::string shown(const std::map<std::wstring, std::wstring>& values) {
    std::string text;
    for (const auto& [name, value] : values) {
        for (wchar_t c : name + L"=" + value + L" ") text += static_cast<char>(c);
    }
    return text;
}

HWND dialog_of(DWORD process_id) {
    HWND found = nullptr;
    pump_until(
        [&] {
            HWND w = FindWindowW(L"kob-saver-settings", nullptr);
            DWORD owner = 0;
            if (w != nullptr) GetWindowThreadProcessId(w, &owner);
            found = owner == process_id && IsWindowVisible(w) ? w : nullptr;
            return found != nullptr;
        },
        20000);
    return found;
}

enum : int { id_scale = 101, id_aspect, id_volume, id_sound };

int configure(const std::string& scr) {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_name);

    // First: what is chosen is stored on OK.
    PROCESS_INFORMATION process = start(scr, "/c");
    HWND dialog = dialog_of(process.dwProcessId);
    check(dialog != nullptr, "/c opened no settings dialog within 20 s");
    if (dialog == nullptr) return 1;
    SendMessageW(GetDlgItem(dialog, id_scale), CB_SETCURSEL, 3, 0);
    SendMessageW(GetDlgItem(dialog, id_aspect), CB_SETCURSEL, 1, 0);
    SendMessageW(GetDlgItem(dialog, id_volume), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"30"));
    SendMessageW(GetDlgItem(dialog, id_sound), BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    long status = ended_status(process, 10000);
    check(status == 0, "/c did not end with status 0 on OK (status " + std::to_string(status) + ")");
    const std::string expected = "Aspect=square Scale=3 Sound=0 Volume=30 ";
    check(shown(stored()) == expected, "OK stored " + shown(stored()) + "instead of " + expected);

    // Then: the dialog shows what is stored; a bad volume is refused with
    // a box and nothing stored; Cancel stores nothing.
    process = start(scr, "/c:" + std::to_string(reinterpret_cast<unsigned long long>(GetDesktopWindow())));
    dialog = dialog_of(process.dwProcessId);
    check(dialog != nullptr, "/c:HWND opened no settings dialog within 20 s");
    if (dialog == nullptr) return 1;
    check(SendMessageW(GetDlgItem(dialog, id_scale), CB_GETCURSEL, 0, 0) == 3, "the dialog does not show Scale 3");
    check(SendMessageW(GetDlgItem(dialog, id_aspect), CB_GETCURSEL, 0, 0) == 1, "the dialog does not show square");
    wchar_t volume[16] = {};
    // WM_GETTEXT, not GetWindowText: another process's control.
    SendMessageW(GetDlgItem(dialog, id_volume), WM_GETTEXT, 16, reinterpret_cast<LPARAM>(volume));
    check(std::wstring(volume) == L"30", "the dialog does not show volume 30");
    check(SendMessageW(GetDlgItem(dialog, id_sound), BM_GETCHECK, 0, 0) == BST_UNCHECKED,
          "the dialog does not show the sound off");
    SendMessageW(GetDlgItem(dialog, id_volume), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"150"));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND box = nullptr;
    check(pump_until(
              [&] {
                  box = FindWindowW(L"#32770", L"KOB screen saver");
                  return box != nullptr;
              },
              10000),
          "a volume of 150 was not refused with a box");
    check(shown(stored()) == expected, "a refused volume changed what is stored: " + shown(stored()));
    if (box != nullptr) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    pump_until([&] { return !IsWindow(box); }, 5000);
    check(WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT, "the dialog ended after refusing a value");
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    status = ended_status(process, 10000);
    check(status == 0, "/c did not end with status 0 on Cancel (status " + std::to_string(status) + ")");
    check(shown(stored()) == expected, "Cancel changed what is stored: " + shown(stored()));
    RegDeleteTreeW(HKEY_CURRENT_USER, key_name);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "preview") return preview(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "configure") return configure(argv[2]);
    std::fprintf(stderr, "usage: saver_check preview|configure KOB_SCR\n");
    return 2;
}
