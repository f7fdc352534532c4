// CUiApp: the toolkit's process-wide state behind the window functions — the
// backend driver, the window records, the posted-message queue and the input
// queue, the loop primitives (next message, dispatch, idle painting), calls
// carried to the UI thread, and the test hooks for modal windows.
//
// Internal to uilib: windows use CWindowWnd, CPaintManagerUI and the functions
// of uiwindowapi.h instead.
//
// Threads: the UI thread is the one that first creates a window, selects a
// backend or runs a loop. Methods marked "any thread" lock; all others belong
// to the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "uilib/uidefs.h"
#include "uilib/uidriver.h"

class CWindowWnd;
class CPaintManagerUI;

namespace uilib {

// Thread message (no window) that runs a call carried to the UI thread;
// wParam is the call's number.
constexpr UINT UIMSG_CALL = WM_APP + 0x3F00;

// What the toolkit knows about one window.
struct WindowRecord {
  HWND hwnd = nullptr;
  CWindowWnd* wnd = nullptr;  // null once the object is gone
  HWND owner = nullptr;
  std::unique_ptr<IUiWindowDriver> native;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string title;
  std::u16string className;
  RECT rect;         // screen coordinates; the client area is the whole window
  RECT restoreRect;  // where a maximised window goes back to
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool enabled = true;
  bool destroying = false;
  bool hasRegion = false;
  RECT regionRect;
  SIZE regionRound;
  std::uint32_t iconId = 0;
};

class CUiApp : public IUiEventSink {
 public:
  static CUiApp& Get();

  // ---- backend ----
  // "auto" (SDL2 when a display is there, else headless), "sdl2" or
  // "headless"; only before the driver has started. False when refused.
  bool SetBackend(const std::string& name);
  // Starts the driver on first use.
  IUiDriver* Driver();
  bool HasDriver() const { return driver_ != nullptr; }

  // ---- UI thread ----
  void BindUiThread();
  bool IsUiThread() const;

  // ---- windows ----
  HWND AddWindow(CWindowWnd* wnd, HWND owner, DWORD style, DWORD exStyle, const std::u16string& title,
                 const std::u16string& className, const RECT& rc);
  WindowRecord* Rec(HWND hwnd);
  void RemoveWindow(HWND hwnd);
  bool IsWindowAlive(HWND hwnd) const;  // any thread
  // First window (in creation order) whose class name and/or title match;
  // a null pointer matches anything. Any thread.
  HWND FindWindowByName(const std::u16string* className, const std::u16string* title) const;
  void SetWindowTitle(HWND hwnd, const std::u16string& title);
  std::vector<HWND> Windows() const;
  std::vector<HWND> OwnedWindows(HWND owner) const;
  // The program's main window: the newest shown window that has no owner
  // and is not a tool window (a pop-up menu); null when none is shown.
  HWND MainWindow() const;
  HWND ActiveWindow() const { return active_; }
  // Makes `hwnd` (or none) the active window: the old one gets
  // WM_NCACTIVATE/WM_ACTIVATE with 0, the new one with 1.
  void Activate(HWND hwnd);

  // ---- paint managers ----
  void AddManager(CPaintManagerUI* pm);
  void RemoveManager(CPaintManagerUI* pm);
  std::vector<CPaintManagerUI*> ManagersOf(HWND hwnd) const;

  // ---- messages ----
  // Queues a message; false (and a log line) when hwnd is given and is not a
  // window. Wakes the loop. Any thread.
  bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void PostQuit(int code);  // any thread
  // An input message from the driver or the test driver.
  void PushInput(const MSG& msg);
  enum class Next { Message, Quit, Timeout };
  // The next message: posted ones first, then input, then (when nothing is
  // waiting) the windows are laid out and painted; then it blocks until
  // something arrives or `timeoutMs` passes (negative: no limit, 0: no wait).
  Next NextMessage(MSG* msg, int timeoutMs);
  // Pre-message filters, then the window procedure.
  void Dispatch(const MSG& msg);
  // The window procedure of `hwnd` (0 when there is none).
  LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Runs `fn` on the UI thread and waits for it. On the UI thread it runs at
  // once. From another thread it needs a running loop; false when none runs
  // or the loop ended before the call. Any thread.
  bool CallOnUiThread(const std::function<void()>& fn);
  // A modal loop watches its window: EndModal gives the wParam of the last
  // WM_CLOSE the window received meanwhile (0 if none).
  void BeginModal(HWND hwnd);
  // ---- delayed calls (UI thread) ----
  // Runs `fn` on the UI thread from the loop once `ms` have passed (a
  // tooltip's hover delay); the loop's wait ends in time for it. Returns an
  // id for CancelDelayedCall (which is harmless for a call that already ran).
  std::uint64_t SetDelayedCall(int ms, std::function<void()> fn);
  void CancelDelayedCall(std::uint64_t id);

  // Raises and activates the shown, enabled window owned by `owner` (through
  // disabled owned windows); for a click on a window a modal dialog disabled.
  void RaiseEnabledOwned(HWND owner);
  WPARAM EndModal(HWND hwnd);

  // ---- loops ----
  // A loop (MessageLoop, ShowModal, the test driver) holds a reference while
  // it pumps; calls carried from other threads are only accepted meanwhile.
  void AddLoopRef();
  void ReleaseLoopRef();
  bool LoopRunning() const;  // any thread

  // ---- modal hooks (tests) ----
  void AddModalHook(std::function<void(HWND)> hook);
  bool HasModalHook() const { return !modalHooks_.empty(); }
  std::function<void(HWND)> TakeModalHook();
  // Under the test driver a modal window that no hook answers is closed with
  // a log line once it is idle, instead of waiting for ever.
  void SetAutoDismissModals(bool on) { autoDismissModals_ = on; }
  bool AutoDismissModals() const { return autoDismissModals_; }

  // ---- input state ----
  UINT Modifiers() const { return modifiers_; }
  void SetModifiers(UINT m) { modifiers_ = m; }
  const std::u16string& Composition() const { return composition_; }
  int CompositionCursor() const { return compositionCursor_; }
  void SetComposition(const std::u16string& text, int cursor) {
    composition_ = text;
    compositionCursor_ = cursor;
  }

  // ---- figures ----
  std::uint64_t WaitCount() const { return waits_; }  // times the loop blocked
  int QuitCode() const { return quitCode_; }

  // ---- IUiEventSink ----
  void OnNativeInput(const MSG& msg) override;
  void OnNativeMoved(HWND hwnd, POINT topLeft) override;
  void OnNativeResized(HWND hwnd, SIZE size) override;
  void OnNativeMinimized(HWND hwnd, bool minimized) override;
  void OnNativeMaximizedByManager(HWND hwnd) override;
  void OnNativeExposed(HWND hwnd) override;
  void OnNativeComposition(HWND hwnd, const std::u16string& text, int cursor) override;
  void OnNativeCloseRequest(HWND hwnd) override;
  void OnNativeActivated(HWND hwnd, bool active) override;
  LRESULT OnNativeHitTest(HWND hwnd, POINT screenPt, bool leftPress) override;

 private:
  CUiApp() = default;
  bool PaintPending();
  void PaintAll();
  void CleanupAll();
  void RunCall(std::uint64_t id);
  void WakeDriver();

  std::unique_ptr<IUiDriver> driver_;
  std::atomic<IUiDriver*> driverForWake_{nullptr};  // read by posting threads
  std::string backend_ = "auto";
  std::atomic<bool> uiThreadBound_{false};
  std::thread::id uiThread_;

  // window records: owned and changed on the UI thread; `names_` mirrors
  // handle, class and title for other threads under `namesMutex_`.
  std::map<HWND, std::unique_ptr<WindowRecord>> records_;
  struct DelayedCall {
    DWORD due;
    std::function<void()> fn;
  };
  std::map<std::uint64_t, DelayedCall> delayed_;
  std::uint64_t nextDelayed_ = 1;
  // Runs the calls whose time has come; true when one ran.
  bool RunDueCalls();
  // Milliseconds until the next delayed call is due (0: now), -1 when none.
  int MsUntilDueCall() const;
  struct Names {
    std::u16string className;
    std::u16string title;
  };
  mutable std::mutex namesMutex_;
  std::map<HWND, Names> names_;
  std::uintptr_t nextHandle_ = 0x1000;
  HWND active_ = nullptr;

  std::vector<CPaintManagerUI*> managers_;

  // posted messages, quit flag, pending calls and loop references
  mutable std::mutex queueMutex_;
  std::deque<MSG> posted_;
  bool quitPending_ = false;
  int quitCode_ = 0;
  std::map<std::uint64_t, std::function<void()>> calls_;
  std::uint64_t nextCall_ = 1;
  int loopRefs_ = 0;

  std::deque<MSG> input_;
  std::map<HWND, WPARAM> closeCodes_;
  std::deque<std::function<void(HWND)>> modalHooks_;
  bool autoDismissModals_ = false;
  UINT modifiers_ = 0;
  std::u16string composition_;
  int compositionCursor_ = 0;
  std::uint64_t waits_ = 0;
  // caption double-click detection
  HWND lastCaptionHwnd_ = nullptr;
  std::uint64_t lastCaptionTick_ = 0;
  POINT lastCaptionPt_;
};

// Milliseconds since the toolkit started (wraps after 49 days, as the system's does).
DWORD TickCount();

}  // namespace uilib
