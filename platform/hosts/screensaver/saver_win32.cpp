/*
 * Keeps the screen saver's values in the registry and shows the dialog that edits them. The dialog
 * is a plain window whose procedure finds its Dialog state through the window's user data;
 * run_saver_dialog fills it from the registry and pumps messages until that state says done. OK
 * checks the shown values as a run would, and writes them only when they pass. A separate function
 * uses a named mutex to tell whether another saver is already running.
 */
#include "platform/hosts/screensaver/saver_win32.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/hosts/run.h"

namespace platform::hosts {

namespace {

// Widens byte by byte, which is right for ASCII; no code page is consulted.
std::wstring wide(const std::string& text) {
    std::wstring w;
    for (const char c : text) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// A character outside ASCII becomes '?', so it is still there for a rule to refuse and does not
// silently vanish.
std::string narrow(const std::wstring& text) {
    std::string s;
    for (const wchar_t c : text) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

const std::wstring key_name = wide(saver_settings_key);

} // namespace

Stored_saver_values read_saver_values() {
    Stored_saver_values values;
    HKEY key = nullptr;
    // No key means nothing was ever stored: the empty map leaves every value unset.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return values;
    for (const Saver_value& v : saver_values()) {
        const std::wstring name = wide(v.stored_name);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        // A value of another type, or over 256 bytes (128 UTF-16 units), is passed on as "?" so
        // that it does not look unset.
        if (type != REG_SZ || size > 256) {
            values[v.stored_name] = "?";
            continue;
        }
        // The size is in bytes and the extra unit leaves room for a terminator: "50" stored with
        // its zero is 6 bytes, which gives 6 / 2 + 1 = 4 units.
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
            ERROR_SUCCESS) {
            values[v.stored_name] = "?";
            continue;
        }
        // Registry strings may come with or without a terminating zero, so the text is cut at the
        // first one, if there is one.
        text.resize(wcsnlen(text.c_str(), text.size()));
        values[v.stored_name] = narrow(text);
    }
    RegCloseKey(key);
    return values;
}

// Stores each value in turn and throws on the first failure; values written before it stay
// written. Names missing from the map are left untouched.
void write_saver_values(const Stored_saver_values& values) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        throw std::runtime_error("cannot store the settings in HKCU\\" + std::string(saver_settings_key) +
                                 " (Windows error " + std::to_string(status) + ")");
    for (const auto& [name, value] : values) {
        const std::wstring n = wide(name), v = wide(value);
        // An empty value is stored by deleting it, which reads back as unset. The size of a
        // written one counts its terminator: "50" takes (2 + 1) * 2 = 6 bytes.
        status = value.empty() ? RegDeleteValueW(key, n.c_str())
                               : RegSetValueExW(key, n.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                                static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
        // Deleting a value that was never there is no failure.
        if (status != ERROR_SUCCESS && !(value.empty() && status == ERROR_FILE_NOT_FOUND)) {
            RegCloseKey(key);
            throw std::runtime_error("cannot store " + name + " in HKCU\\" + saver_settings_key + " (Windows error " +
                                     std::to_string(status) + ")");
        }
    }
    RegCloseKey(key);
}

namespace {

// The dialog's controls.
enum : int { id_scale = 101, id_aspect, id_volume, id_sound, id_ok = IDOK, id_cancel = IDCANCEL };

constexpr wchar_t dialog_class[] = L"kob-saver-settings";
constexpr const wchar_t* scale_largest = L"Largest that fits";

// What the window procedure and the message loop share. It lives on the stack of run_saver_dialog,
// which destroys the window before returning.
struct Dialog {
    HWND window = nullptr;
    bool done = false;
    int status = 0;
};

// Creates one child control. For a child window the menu argument carries its id, by which
// GetDlgItem and WM_COMMAND know it.
HWND control(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return c;
}

std::wstring window_text(HWND w) {
    // One unit more than the length, for the terminator; the resize then trims to the count really
    // copied, which leaves it out.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
    return text;
}

void show_values(HWND window, const Stored_saver_values& stored) {
    const auto value = [&](const char* name) {
        const auto it = stored.find(name);
        return it == stored.end() ? std::string() : it->second;
    };
    HWND scale = GetDlgItem(window, id_scale);
    const std::string s = value("Scale");
    // The scale is looked up by its text. An unset one, or one the list does not have, shows as
    // the first item, "Largest that fits".
    const LRESULT found =
        s.empty() ? 0 : SendMessageW(scale, CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(wide(s).c_str()));
    SendMessageW(scale, CB_SETCURSEL, found == CB_ERR ? 0 : found, 0);
    SendMessageW(GetDlgItem(window, id_aspect), CB_SETCURSEL, value("Aspect") == "square" ? 1 : 0, 0);
    const std::string volume = value("Volume");
    // An unset volume shows as 50, and OK then stores that 50.
    SetWindowTextW(GetDlgItem(window, id_volume), wide(volume.empty() ? "50" : volume).c_str());
    SendMessageW(GetDlgItem(window, id_sound), BM_SETCHECK, value("Sound") == "0" ? BST_UNCHECKED : BST_CHECKED, 0);
}

Stored_saver_values shown_values(HWND window) {
    Stored_saver_values values;
    HWND scale = GetDlgItem(window, id_scale);
    const LRESULT pick = SendMessageW(scale, CB_GETCURSEL, 0, 0);
    // Item 0 is "Largest that fits" and item n is the scale n, so the index is the value: item 3
    // gives "3". No selection (-1) counts as item 0, and its empty text deletes the stored scale.
    values["Scale"] = pick <= 0 ? "" : std::to_string(pick);
    values["Aspect"] = SendMessageW(GetDlgItem(window, id_aspect), CB_GETCURSEL, 0, 0) == 1 ? "square" : "4:3";
    values["Volume"] = narrow(window_text(GetDlgItem(window, id_volume)));
    values["Sound"] = SendMessageW(GetDlgItem(window, id_sound), BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
    return values;
}

void save(Dialog& dialog) {
    const Stored_saver_values values = shown_values(dialog.window);
    try {
        // Called only for its checks; the settings it returns are not used. On a bad value the
        // dialog stays open for a correction.
        saver_given_settings(values, all_settings());
    } catch (const pc::Settings_error& e) {
        MessageBoxW(dialog.window, wide(e.what()).c_str(), L"KOB screen saver", MB_OK | MB_ICONWARNING);
        return;
    }
    try {
        write_saver_values(values);
    } catch (const std::runtime_error& e) {
        MessageBoxW(dialog.window, wide(e.what()).c_str(), L"KOB screen saver", MB_OK | MB_ICONERROR);
        std::fprintf(stderr, "kob: %s\n", e.what());
        // A failed write still closes the dialog, but the status tells the caller about it.
        dialog.status = 1;
    }
    dialog.done = true;
}

LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Null until WM_NCCREATE has stored the pointer; some messages arrive before that, so the
    // cases below test it.
    auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        // lpCreateParams is the last argument of CreateWindowExW, here the address of the Dialog.
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
        break;
    case WM_COMMAND:
        if (dialog == nullptr) break;
        if (LOWORD(w) == id_ok) save(*dialog);
        if (LOWORD(w) == id_cancel) dialog->done = true;
        return 0;
    case WM_CLOSE:
        // Only marks the end. Returning 0 keeps DefWindowProcW from destroying the window, which
        // run_saver_dialog does after its loop.
        if (dialog != nullptr) dialog->done = true;
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, w, l);
}

} // namespace

int run_saver_dialog(std::uintptr_t owner_handle) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW cls{};
    cls.lpfnWndProc = dialog_procedure;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    cls.lpszClassName = dialog_class;
    RegisterClassW(&cls);

    const HWND owner = reinterpret_cast<HWND>(owner_handle);
    Dialog dialog;
    RECT frame{0, 0, 300, 170};
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP;
    // The 300 by 170 is the inner area that the controls are placed in; this grows it by the
    // caption and the borders.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    dialog.window = CreateWindowExW(WS_EX_DLGMODALFRAME, dialog_class, L"KOB screen saver settings", style,
                                    CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                    IsWindow(owner) ? owner : nullptr, nullptr, instance, &dialog);
    if (dialog.window == nullptr) {
        std::fprintf(stderr, "kob: cannot open the settings dialog (Windows error %lu)\n", GetLastError());
        return 1;
    }
    HWND w = dialog.window;
    control(w, L"STATIC", L"Scale:", 0, 12, 14, 90, 20, 0);
    HWND scale =
        control(w, L"COMBOBOX", nullptr, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 110, 10, 178, 300, id_scale);
    SendMessageW(scale, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scale_largest));
    // Added in order after "Largest that fits", so that each scale's index equals its number.
    // show_values and shown_values rely on that.
    for (int s = 1; s <= 16; ++s)
        SendMessageW(scale, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(s).c_str()));
    control(w, L"STATIC", L"Aspect:", 0, 12, 44, 90, 20, 0);
    HWND aspect = control(w, L"COMBOBOX", nullptr, CBS_DROPDOWNLIST | WS_TABSTOP, 110, 40, 178, 100, id_aspect);
    SendMessageW(aspect, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"4:3"));
    SendMessageW(aspect, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"square"));
    control(w, L"STATIC", L"Volume (0-100):", 0, 12, 74, 95, 20, 0);
    control(w, L"EDIT", nullptr, WS_BORDER | WS_TABSTOP | ES_NUMBER, 110, 70, 60, 22, id_volume);
    control(w, L"BUTTON", L"Sound", BS_AUTOCHECKBOX | WS_TABSTOP, 110, 100, 178, 20, id_sound);
    control(w, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 122, 134, 80, 26, id_ok);
    control(w, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 208, 134, 80, 26, id_cancel);
    show_values(w, read_saver_values());

    // Disabling the owner is what makes the dialog modal.
    if (IsWindow(owner)) EnableWindow(owner, FALSE);
    ShowWindow(w, SW_SHOW);
    SetForegroundWindow(w);
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on an error; both end the loop.
    while (!dialog.done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Handles the keyboard as in a real dialog: Tab moves between controls, Enter sends IDOK
        // and Escape IDCANCEL.
        if (IsDialogMessageW(w, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Enabled before the dialog is destroyed, or Windows would activate some other window instead
    // of the still disabled owner.
    if (IsWindow(owner)) EnableWindow(owner, TRUE);
    DestroyWindow(w);
    return dialog.status;
}

// True for the first process in the session to create the mutex, false while another one holds a
// handle to it.
bool claim_the_only_saver() {
    // The handle is never closed: the mutex lives as long as the process.
    CreateMutexW(nullptr, TRUE, L"Local\\KOB screen saver");
    // Must directly follow the creation, since another system call could change the last error.
    return GetLastError() != ERROR_ALREADY_EXISTS;
}

} // namespace platform::hosts
