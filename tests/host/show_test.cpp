// Show as a host meets it. On Windows (and under Wine with a display) a
// real window of the test is minimised behind another thread's foreground
// window and brought back; natively there is no window service.
#include <gtest/gtest.h>

#include "hostbridge.h"
#include "support/library.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

LRESULT CALLBACK plain_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND make_window(const char *title, int x, int y) {
  static const ATOM cls = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "hb_show_test";
    return RegisterClassA(&wc);
  }();
  if (cls == 0) return nullptr;
  HWND hwnd = CreateWindowExA(0, "hb_show_test", title, WS_OVERLAPPEDWINDOW, x, y, 320, 240,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (hwnd) ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

// Lets the window manager and the display catch up with the requests.
void settle(int ms = 300) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
}

// Pumps messages until the condition holds or the time is up (the display
// answers at its own pace, slower on a loaded machine).
template <class Condition>
bool settle_until(Condition done, int ms = 3000) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (!done()) {
    if (static_cast<int>(end - GetTickCount()) <= 0) return false;
    settle(20);
  }
  settle(100);
  return true;
}

// A window owned by another thread with its own message loop, standing for
// another program's window in the foreground.
struct ForeignWindow {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> ready{false};
  DWORD thread_id = 0;
  std::thread thread;

  ForeignWindow() {
    thread = std::thread([this] {
      thread_id = GetCurrentThreadId();
      hwnd = make_window("hb foreign", 200, 150);
      SetForegroundWindow(hwnd);
      ready = true;
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    });
    while (!ready) Sleep(5);
  }
  ~ForeignWindow() {
    PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
    thread.join();
  }
};

bool under_wine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

bool above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(lower, GW_HWNDPREV); w != nullptr; w = GetWindow(w, GW_HWNDPREV))
    if (w == upper) return true;
  return false;
}

struct ScreenState {
  HWND foreground;
  std::vector<RECT> rects;
  std::vector<BOOL> iconic, visible;

  static ScreenState of(const std::vector<HWND> &windows) {
    ScreenState s{GetForegroundWindow(), {}, {}, {}};
    for (HWND w : windows) {
      RECT r{};
      GetWindowRect(w, &r);
      s.rects.push_back(r);
      s.iconic.push_back(IsIconic(w));
      s.visible.push_back(IsWindowVisible(w));
    }
    return s;
  }
};

bool same_rect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(Show, RestoresAMinimisedWindowAndBringsItInFrontOfAnotherThreadsWindow) {
  static const auto show = HB_EXPORT_FN(Show);
  HWND mine = make_window("hb mine", 100, 100);
  ASSERT_NE(mine, nullptr);
  settle();
  RECT normal{};
  GetWindowRect(mine, &normal);
  ShowWindow(mine, SW_MINIMIZE);
  ForeignWindow foreign;
  settle_until([&] { return IsIconic(mine) && GetForegroundWindow() == foreign.hwnd.load(); },
               10000);
  ASSERT_TRUE(IsIconic(mine));
  ASSERT_EQ(GetForegroundWindow(), foreign.hwnd.load()) << "the other thread's window is in front";

  EXPECT_NE(show(reinterpret_cast<intptr_t>(mine)), 0) << "the final detach succeeds";
  settle_until([&] { return !IsIconic(mine) && GetActiveWindow() == mine; });
  EXPECT_FALSE(IsIconic(mine));
  EXPECT_TRUE(IsWindowVisible(mine));
  RECT now{};
  GetWindowRect(mine, &now);
  EXPECT_TRUE(same_rect(now, normal)) << "back at its normal size and position";
  EXPECT_TRUE(above(mine, foreign.hwnd.load())) << "raised above the other window";
  EXPECT_EQ(GetActiveWindow(), mine);
  EXPECT_EQ(GetFocus(), mine) << "it has the keyboard focus";
  if (under_wine()) {
    // Wine leaves the foreground with the input that the detach hands back
    // to the other thread, so it reads as no window at all; what matters
    // is that the other program's window lost it.
    EXPECT_NE(GetForegroundWindow(), foreign.hwnd.load());
  } else {
    EXPECT_EQ(GetForegroundWindow(), mine);
  }
  EXPECT_EQ(GetWindowLongA(mine, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "not left topmost";
  DestroyWindow(mine);
}

// With the calling thread's own window in front there is no other input to
// attach: the window stays in front, and the failed detach makes the result 0.
TEST(Show, OwnForegroundWindowStaysInFront) {
  static const auto show = HB_EXPORT_FN(Show);
  HWND mine = make_window("hb mine", 100, 100);
  ASSERT_NE(mine, nullptr);
  SetForegroundWindow(mine);
  settle_until([&] { return GetForegroundWindow() == mine; });
  ASSERT_EQ(GetForegroundWindow(), mine);
  EXPECT_EQ(show(reinterpret_cast<intptr_t>(mine)), 0);
  settle();
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_FALSE(IsIconic(mine));
  DestroyWindow(mine);
}

TEST(Show, InvalidHandleChangesNothingOnScreen) {
  static const auto show = HB_EXPORT_FN(Show);
  HWND mine = make_window("hb mine", 100, 100);
  HWND minimised = make_window("hb minimised", 140, 120);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(minimised, nullptr);
  ShowWindow(minimised, SW_MINIMIZE);
  // A handle that was valid once, made and destroyed before the screen
  // settles: destroying a window hands the activation on, which reorders
  // the others for a while.
  HWND gone = make_window("hb gone", 0, 0);
  DestroyWindow(gone);
  ForeignWindow foreign;
  // The display may take a while to hand the foreground to the other
  // thread's window; every comparison below needs that settled first.
  ASSERT_TRUE(settle_until(
      [&] {
        return IsIconic(minimised) && GetForegroundWindow() == foreign.hwnd.load() &&
               above(foreign.hwnd.load(), mine);
      },
      10000))
      << "the other thread's window came to the front";
  const std::vector<HWND> windows = {mine, minimised, foreign.hwnd.load()};
  for (intptr_t bad :
       {intptr_t{0}, intptr_t{0x7FFF0000}, intptr_t{-1}, reinterpret_cast<intptr_t>(gone)}) {
    const ScreenState before = ScreenState::of(windows);
    // Under Wine the order of two threads' windows may still change on its
    // own for a while; it is compared only when it held still beforehand.
    const bool foreign_above = above(foreign.hwnd.load(), mine);
    settle(150);
    const bool order_held = above(foreign.hwnd.load(), mine) == foreign_above;
    show(bad);
    settle(150);
    const ScreenState after = ScreenState::of(windows);
    EXPECT_EQ(after.foreground, before.foreground) << bad;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      EXPECT_TRUE(same_rect(after.rects[i], before.rects[i])) << bad << " window " << i;
      EXPECT_EQ(after.iconic[i], before.iconic[i]) << bad << " window " << i;
      EXPECT_EQ(after.visible[i], before.visible[i]) << bad << " window " << i;
    }
    if (order_held) {
      EXPECT_EQ(above(foreign.hwnd.load(), mine), foreign_above) << bad;
    }
  }
  DestroyWindow(minimised);
  DestroyWindow(mine);
}

#else

TEST(Show, WithoutAWindowServiceReturnsZero) {
  static const auto show = HB_EXPORT_FN(Show);
  for (intptr_t h : {intptr_t{0}, intptr_t{1}, intptr_t{0x10010}, intptr_t{-1}})
    EXPECT_EQ(show(h), 0) << h;
}

#endif
