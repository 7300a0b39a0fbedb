// The Windows host: the machine in a window of its own drawn with GDI and
// the speaker through waveOut, or (for a screen saver) over the whole
// screen, or inside a window another program made, without sound.
//
// The program runs on a worker thread. This thread waits for window
// messages and for an event that each screen state the machine presents
// (and the program's end) sets; it then renders and presents the latest
// state, so it never spins and never shows a half-written state.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/hosts/frame_handoff.h"
#include "platform/hosts/host.h"
#include "platform/hosts/program_thread.h"
#include "platform/hosts/quit_signals.h"
#include "platform/hosts/win32/win32_audio.h"
#include "platform/hosts/win32/win32_keys.h"
#include "platform/hosts/win32/win32_messages.h"
#include "platform/hosts/win32/win32_png.h"
#include "platform/hosts/win32/win32_screenshot.h"
#include "platform/hosts/win32/win32_target.h"
#include "platform/hosts/win32/win32_view.h"
#include "platform/hosts/window/window_layout.h"
#include "platform/picture/presentation_settings.h"
#include "platform/picture/render.h"
#include "platform/sound/sound_settings.h"

namespace platform::hosts {

namespace {

// Before anything can be written: where the messages go.
const bool messages_started = [] {
    start_win32_messages();
    return true;
}();

// Longest wait for a message: how soon a pause the machine took by itself
// shows in the title, and how often a preview's parent is looked at.
constexpr DWORD idle_wait_ms = 100;
// While the window is being moved or resized Windows runs a message loop
// of its own; a timer keeps the picture going meanwhile.
constexpr UINT sizing_timer_id = 1;
constexpr UINT sizing_timer_ms = 15;

constexpr wchar_t window_class_name[] = L"kob-machine";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " (Windows error " + std::to_string(GetLastError()) + ")");
}

std::wstring wide(const std::string& text) {
    std::wstring w;
    for (const char c : text) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return w;
}

// Without this Windows enlarges the window's pixels itself on a scaled
// display, blurring them. Looked up: older Windows lack the newer call.
void be_aware_of_dpi() {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    using Set_context = BOOL(WINAPI*)(HANDLE);
    if (user != nullptr) {
        if (auto set = reinterpret_cast<Set_context>(
                reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")))) {
            // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
            if (set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) return;
        }
    }
    SetProcessDPIAware();
}

class Win32_host final : public Host, private pc::Machine_observer {
public:
    explicit Win32_host(const pc::Settings& settings)
        : window_settings_(Window_settings::from(settings)),
          target_(win32_target(settings)),
          volume_(sound::volume_setting(settings)),
          font_path_(picture::font_setting(settings)) {}
    ~Win32_host() override;
    int run(pc::Machine& machine, const Program& program) override;

private:
    // machine thread
    bool takes_frames() const override { return true; }
    void take_frame(std::unique_ptr<pc::Screen_state>& state) override;

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    bool key_down(WPARAM key, LPARAM flags);
    void end_screen_saver();

    void open_window(const Program& program);
    void loop();
    void follow_parent();
    void show_latest(bool whole);
    void toggle_fullscreen();
    void screenshot();
    std::wstring title() const;

    bool screen_saver() const { return target_ && target_->kind == Win32_target::Kind::screen_saver; }
    bool preview() const { return target_ && target_->kind == Win32_target::Kind::preview; }

    Window_settings window_settings_;
    std::optional<Win32_target> target_;
    int volume_;
    std::string font_path_;
    picture::Console_font font_;
    picture::Screen_renderer renderer_; // window thread

    pc::Machine* machine_ = nullptr;
    const Program* program_ = nullptr;
    HWND window_ = nullptr;
    bool window_gone_ = false; // destroyed by someone else (a preview's parent went)
    std::unique_ptr<Win32_view> view_;
    HANDLE wake_ = nullptr;
    std::atomic<bool> exited_{false};
    bool redraw_ = false;

    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_{};
    LONG_PTR windowed_style_ = 0;

    // screen saver
    POINT mouse_at_start_{};
    bool was_active_ = false;

    Frame_handoff frames_;
    std::unique_ptr<pc::Screen_state> shown_ = std::make_unique<pc::Screen_state>(); // window thread
    bool have_shown_ = false;
};

Win32_host::~Win32_host() {
    view_.reset();
    if (window_ != nullptr && !window_gone_) DestroyWindow(window_);
    if (wake_ != nullptr) CloseHandle(wake_);
}

LRESULT CALLBACK Win32_host::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Win32_host*>(create->lpCreateParams)->window_ = window;
    }
    auto* host = reinterpret_cast<Win32_host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (host == nullptr || host->machine_ == nullptr) return DefWindowProcW(window, message, w, l);
    return host->handle(message, w, l);
}

void Win32_host::end_screen_saver() { machine_->request_quit(); }

LRESULT Win32_host::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CLOSE: // the close button, Alt+F4: as ESC; the window goes once the program has ended
        machine_->request_quit();
        return 0;
    case WM_DESTROY:
        if (!exited_) { // not by us: a preview whose parent went
            window_gone_ = true;
            view_.reset();
            machine_->request_quit();
        }
        return 0;
    case WM_ERASEBKGND: return 1; // the picture covers it all
    case WM_PAINT:
        if (view_ != nullptr) {
            view_->paint();
            return 0;
        }
        break;
    case WM_SIZE:
        if (view_ != nullptr) view_->resized();
        redraw_ = true;
        return 0;
    case WM_GETMINMAXINFO:
        if (!target_) {
            // Smaller, the text screen would lose glyph columns.
            const picture::Size smallest = text_screen_size(window_settings_.aspect);
            RECT r{0, 0, smallest.width, smallest.height};
            AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
            auto* info = reinterpret_cast<MINMAXINFO*>(l);
            info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
            return 0;
        }
        break;
    case WM_ENTERSIZEMOVE: SetTimer(window_, sizing_timer_id, sizing_timer_ms, nullptr); return 0;
    case WM_EXITSIZEMOVE: KillTimer(window_, sizing_timer_id); return 0;
    case WM_TIMER:
        if (w == sizing_timer_id) {
            show_latest(redraw_);
            redraw_ = false;
            return 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (screen_saver()) {
            end_screen_saver();
            return 0;
        }
        if (preview()) return 0;
        if (key_down(w, l)) return 0;
        break; // Alt+F4 and the other system keys
    case WM_CHAR:
        if (target_) return 0;
        if (const auto key = win32_pc_key_for_char(static_cast<unsigned>(w))) machine_->post_key(*key);
        return 0;
    case WM_SYSCHAR:
        if (w == '\r') return 0; // Alt+Enter was taken; no beep for it
        break;
    case WM_SETCURSOR:
        if (screen_saver() && LOWORD(l) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        if (screen_saver()) {
            // Windows also sends moves where the mouse is (as the window
            // shows, as the cursor goes): what counts is the distance from
            // where it was when the screen saver started.
            POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ClientToScreen(window_, &p);
            if (std::abs(p.x - mouse_at_start_.x) > screen_saver_mouse_slack_px ||
                std::abs(p.y - mouse_at_start_.y) > screen_saver_mouse_slack_px)
                end_screen_saver();
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (screen_saver()) {
            end_screen_saver();
            return 0;
        }
        break;
    case WM_ACTIVATEAPP:
        // Another program taking over (a log-on screen, a task switch)
        // ends a screen saver too.
        if (screen_saver()) {
            if (w != FALSE)
                was_active_ = true;
            else if (was_active_)
                end_screen_saver();
        }
        break;
    default: break;
    }
    return DefWindowProcW(window_, message, w, l);
}

// True when the key was taken.
bool Win32_host::key_down(WPARAM key, LPARAM flags) {
    const bool repeat = (flags & (LPARAM{1} << 30)) != 0;
    const Win32_key_press press{static_cast<unsigned>(key), GetKeyState(VK_CONTROL) < 0,
                                (flags & (LPARAM{1} << 29)) != 0};
    switch (win32_action_for(press)) {
    case Win32_action::toggle_fullscreen:
        if (!repeat) toggle_fullscreen();
        return true;
    case Win32_action::toggle_pause:
        if (repeat) return true;
        if (machine_->paused())
            machine_->resume();
        else
            machine_->pause();
        return true;
    case Win32_action::screenshot:
        if (!repeat && have_shown_) screenshot();
        return true;
    case Win32_action::none: break;
    }
    if (const auto pc_key = win32_pc_key_for(press)) {
        machine_->post_key(*pc_key);
        return true;
    }
    // F10 and Alt+letter would open the (absent) window menu.
    return key == VK_F10 || (press.alt && key != VK_F4);
}

void Win32_host::screenshot() {
    try {
        const std::string file = save_win32_screenshot(*shown_, program_->name, font_, window_settings_.aspect);
        std::fprintf(stderr, "%s: screenshot %s\n", program_->name, file.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: no screenshot: %s\n", program_->name, e.what());
    }
}

void Win32_host::toggle_fullscreen() {
    if (target_) return;
    if (!fullscreen_) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        placement_.length = sizeof placement_;
        if (!GetWindowPlacement(window_, &placement_) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor))
            return;
        windowed_style_ = GetWindowLongPtrW(window_, GWL_STYLE);
        SetWindowLongPtrW(window_, GWL_STYLE, (windowed_style_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        const RECT& m = monitor.rcMonitor;
        SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        fullscreen_ = true;
    } else {
        SetWindowLongPtrW(window_, GWL_STYLE, windowed_style_);
        SetWindowPlacement(window_, &placement_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullscreen_ = false;
    }
    redraw_ = true;
}

void Win32_host::open_window(const Program& program) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &Win32_host::window_procedure;
    window_class.hInstance = instance;
    // The program's own icon when its resources have one.
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = window_class_name;
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        fail("cannot register the window class");

    const std::wstring name = wide(program.name);
    if (preview()) {
        const auto parent = reinterpret_cast<HWND>(target_->parent);
        RECT r{};
        if (!IsWindow(parent) || !GetClientRect(parent, &r)) fail("the preview window is not there");
        CreateWindowExW(0, window_class_name, name.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, parent,
                        nullptr, instance, this);
        if (window_ == nullptr) fail("cannot draw into the preview window");
        view_ = std::make_unique<Win32_view>(window_, window_settings_.aspect);
        return;
    }
    if (screen_saver()) {
        // One window over every monitor; the picture on the primary one,
        // whose top left corner is (0, 0) on the desktop.
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        GetCursorPos(&mouse_at_start_);
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, window_class_name, name.c_str(), WS_POPUP, x, y, w, h,
                        nullptr, nullptr, instance, this);
        if (window_ == nullptr) fail("cannot open the screen saver's window");
        view_ = std::make_unique<Win32_view>(window_, window_settings_.aspect);
        view_->set_picture_area(RECT{-x, -y, -x + GetSystemMetrics(SM_CXSCREEN), -y + GetSystemMetrics(SM_CYSCREEN)});
        ShowWindow(window_, SW_SHOW);
        SetForegroundWindow(window_);
        return;
    }
    int scale = window_settings_.scale;
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    if (scale == 0) {
        RECT room{0, 0, 640, 480};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &room, 0);
        scale = largest_window_scale(room.right - room.left - (frame.right - frame.left),
                                     room.bottom - room.top - (frame.bottom - frame.top), window_settings_.aspect);
    }
    const picture::Size size = window_size_at_scale(scale, window_settings_.aspect);
    CreateWindowExW(0, window_class_name, name.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                    size.width + (frame.right - frame.left), size.height + (frame.bottom - frame.top), nullptr, nullptr,
                    instance, this);
    if (window_ == nullptr) fail("cannot open a window");
    view_ = std::make_unique<Win32_view>(window_, window_settings_.aspect);
    ShowWindow(window_, SW_SHOWNORMAL);
    if (window_settings_.fullscreen) toggle_fullscreen();
}

int Win32_host::run(pc::Machine& machine, const Program& program) {
    font_ = picture::Console_font::load(font_path_);
    be_aware_of_dpi();
    const Com_scope com;
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) fail("cannot make an event");
    // The console's Ctrl+C and its closing, and the session's end, end the
    // run as ESC does, with the status of the signal they stand for.
    const Quit_signals signals(machine);
    machine_ = &machine;
    program_ = &program;
    try {
        open_window(program);
    } catch (...) {
        machine_ = nullptr;
        throw;
    }

    std::unique_ptr<Win32_audio> audio;
    if (!preview()) {
        audio = std::make_unique<Win32_audio>(machine, volume_);
        machine.add_observer(&audio->observer());
    }
    machine.add_observer(this);
    int status = 0;
    {
        Program_thread worker(machine, program, [this] {
            exited_ = true;
            SetEvent(wake_);
        });
        // The sound device opens once the first picture is shown (or when
        // none came within the idle wait), so that its start does not delay it.
        const std::int64_t open_audio_by_ns = pc::Machine_clock::host_ns() + std::int64_t{idle_wait_ms} * 1'000'000;
        bool paused_shown = false;
        for (;;) {
            MsgWaitForMultipleObjectsEx(1, &wake_, idle_wait_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (exited_) break;
            if (window_gone_) continue;
            if (preview()) follow_parent();
            if (machine.paused() != paused_shown) {
                paused_shown = machine.paused();
                SetWindowTextW(window_, title().c_str());
            }
            show_latest(redraw_);
            redraw_ = false;
            if (audio != nullptr && (have_shown_ || pc::Machine_clock::host_ns() >= open_audio_by_ns))
                audio->start_opening();
        }
        status = worker.join();
    }
    if (audio != nullptr) audio.reset();
    view_.reset();
    if (!window_gone_ && window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    machine_ = nullptr;
    return signals.status_for(status);
}

void Win32_host::follow_parent() {
    const auto parent = reinterpret_cast<HWND>(target_->parent);
    // Windows destroys the preview with its parent; should the message of
    // that be lost, the parent's absence ends the run all the same.
    if (!IsWindow(parent)) {
        machine_->request_quit();
        return;
    }
    RECT want{}, have{};
    if (!GetClientRect(parent, &want) || !GetClientRect(window_, &have)) return;
    if (want.right != have.right || want.bottom != have.bottom)
        MoveWindow(window_, 0, 0, want.right, want.bottom, TRUE);
}

void Win32_host::take_frame(std::unique_ptr<pc::Screen_state>& state) {
    if (frames_.offer(state)) SetEvent(wake_);
}

void Win32_host::show_latest(bool whole) {
    if (view_ == nullptr) return;
    if (frames_.take(shown_)) {
        have_shown_ = true;
        renderer_.update(*shown_, font_);
        if (!whole) {
            view_->present(renderer_.picture(), renderer_.changed_bands());
            return;
        }
    }
    if (whole && have_shown_) view_->present_again(renderer_.picture());
}

std::wstring Win32_host::title() const {
    std::string t = program_->name;
    if (machine_->paused()) t += " (paused)";
    return wide(t);
}

constexpr pc::Setting win32_rows[] = {
    {"KOB_SCALE", "1..16", "the largest that fits the screen", "Window: starting size as a multiple of the picture.",
     pc::Value_rule::whole_number(1, 16)},
    {"KOB_FULLSCREEN", "0 | 1", "0", "Window: start in full screen.", pc::Value_rule::choice("0", "1")},
};

bool always() { return true; }

} // namespace

extern const Host_entry win32_host = {
    "win32",
    win32_rows,
    {.interactive = true, .paced = true},
    &always,
    "",
    [](const pc::Settings& settings) -> std::unique_ptr<Host> { return std::make_unique<Win32_host>(settings); },
};

} // namespace platform::hosts
