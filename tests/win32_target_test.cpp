// The Windows host's targets, as a screen saver gives them: a preview
// inside a window of another's that ends when that window goes, and the
// whole screen, which a small mouse jitter leaves alone and a real move or
// a key ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kob/cube.h"
#include "platform/hosts/run.h"
#include "platform/hosts/win32/win32_target.h"
#include "wait_until.h"

using namespace platform::hosts;
using namespace std::chrono_literals;

namespace {

// The target travels to the host as named text settings, so kind and parent must survive being
// written and read back. The parent here is only a number, and no window is needed. Settings that
// name no target must give none.
TEST(Win32Target, SettingsGiveTheTargetBack) {
    for (const Win32_target& target :
         {Win32_target{Win32_target::Kind::screen_saver, 0}, Win32_target{Win32_target::Kind::preview, 0x1234abcd}}) {
        platform::pc::Settings settings;
        for (const Given_setting& g : win32_target_settings(target)) settings.set(g.name, g.value);
        EXPECT_EQ(settings.text("KOB_HOST"), "win32");
        const auto back = win32_target(settings);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, target.kind);
        EXPECT_EQ(back->parent, target.parent);
    }
    EXPECT_FALSE(win32_target(platform::pc::Settings{}));
}

// Runs KOB on the given target and returns its exit status only when the run is over, so whatever
// is to end the run must come from another thread. The arguments are writable arrays with a
// closing null that the count of 2 leaves out.
int run_kob(const Win32_target& target) {
    char name[] = "kob", noinfo[] = "NOINFO";
    char* argv[] = {name, noinfo, nullptr};
    return run_program("kob", cube::main, 2, argv, win32_target_settings(target));
}

// The window the host made, once it is there.
HWND find_machine_window(HWND parent) {
    // With a null parent the search goes through the top-level windows. After 30 seconds without a
    // match the result is still null, and the caller has to check for it.
    HWND found = nullptr;
    test_wait::wait_for(30s,
                        [&] { return (found = FindWindowExW(parent, nullptr, L"kob-machine", nullptr)) != nullptr; });
    return found;
}

// Whether the window shows anything other than black.
bool shows_a_picture(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    HDC dc = GetDC(window);
    bool lit = false;
    // Looks at every second pixel of every second row and stops at the first lit one, since each
    // GetPixel is a call of its own.
    for (int y = 0; y < r.bottom && !lit; y += 2)
        for (int x = 0; x < r.right && !lit; x += 2) lit = (GetPixel(dc, x, y) & 0xFFFFFF) != 0;
    ReleaseDC(window, dc);
    return lit;
}

TEST(Win32Target, PreviewDrawsInsideItsParentAndEndsWhenTheParentGoes) {
    std::atomic<HWND> parent{nullptr};
    std::atomic<bool> drew{false}, destroyed{false};
    // A window belongs to the thread that created it, which must handle its messages and is the
    // only one that may destroy it. The main thread is held up in run_kob, so this one creates the
    // parent, serves it and takes it away.
    std::thread owner([&] {
        HWND p = CreateWindowExW(0, L"STATIC", L"preview parent", WS_POPUP | WS_VISIBLE, 0, 0, 152, 112, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        parent = p;
        const auto start = std::chrono::steady_clock::now();
        // The time limit makes the parent go even if nothing is ever drawn. The run then ends as
        // well, and the test fails on drew.
        while (std::chrono::steady_clock::now() - start < 40s) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            HWND child = FindWindowExW(p, nullptr, L"kob-machine", nullptr);
            if (child != nullptr && shows_a_picture(child)) {
                drew = true;
                break;
            }
            Sleep(20);
        }
        DestroyWindow(p);
        destroyed = true;
    });
    ASSERT_TRUE(test_wait::wait_for(10s, [&] { return parent.load() != nullptr; }));
    const int status = run_kob({Win32_target::Kind::preview, reinterpret_cast<std::uintptr_t>(parent.load())});
    owner.join();
    EXPECT_TRUE(drew) << "nothing was drawn in the preview";
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(status, 0);
}

TEST(Win32Target, ScreenSaverIgnoresAJitterAndEndsOnAMouseMoveOrAKey) {
    for (const UINT ending : {UINT{WM_MOUSEMOVE}, UINT{WM_KEYDOWN}}) {
        SCOPED_TRACE(ending == WM_MOUSEMOVE ? "mouse move" : "key");
        std::atomic<bool> jitter_survived{false}, returned{false};
        // Plays the user while the main thread is inside run_kob. It holds references to the flags
        // of this round, so it is joined before they go out of scope.
        std::thread user([&] {
            HWND w = find_machine_window(nullptr);
            if (w == nullptr) return;
            // Moves are measured from where the mouse is.
            POINT at{};
            GetCursorPos(&at);
            // Mouse messages carry positions relative to the window's client area, while
            // GetCursorPos gives them relative to the screen.
            ScreenToClient(w, &at);
            PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
            // These two moves go exactly as far as the slack on one axis and one pixel on the
            // other, which must still count as jitter. The move that ends the run below goes one
            // pixel further than the slack.
            PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x + screen_saver_mouse_slack_px, at.y - 1));
            PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x - 1, at.y - screen_saver_mouse_slack_px));
            // An ending takes KOB a moment to wind down; longer than that,
            // the run goes on.
            jitter_survived = !test_wait::wait_for(3s, [&] { return returned.load(); });
            if (ending == WM_MOUSEMOVE)
                PostMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y + screen_saver_mouse_slack_px + 1));
            else
                PostMessageW(w, WM_KEYDOWN, 'A', 0);
        });
        const int status = run_kob({Win32_target::Kind::screen_saver, 0});
        // Set only after the program has ended. If the user thread sees it during its wait, the
        // jitter has ended the run.
        returned = true;
        user.join();
        EXPECT_TRUE(jitter_survived) << "a move within the slack ended the screen saver";
        EXPECT_EQ(status, 0);
    }
}

} // namespace
