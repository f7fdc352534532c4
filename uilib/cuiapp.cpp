// CUiApp: process-wide window records, message queues and loop primitives.
//
// Sections: backend and UI thread · window records · posted and input
// messages · calls carried to the UI thread · loop references and modal hooks ·
// events from the driver.
#include "uilib/cuiapp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "uilib/cpaintmanagerui.h"
#include "uilib/cwindowwnd.h"
#include "uilib/uilog.h"
#include "uilib/uiutf.h"
#include "uilib/uiwindowapi.h"

namespace uilib {

// Milliseconds since the first call, as a 32-bit count that wraps after about 49.7 days; the
// delayed-call code compares ticks by signed difference for that reason.
DWORD TickCount() {
  static const auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return static_cast<DWORD>(ms);
}

CUiApp& CUiApp::Get() {
  // Lives until the process ends: windows may still post while statics go away.
  static CUiApp* app = new CUiApp();
  return *app;
}

// ---------------------------------------------------------------------------
// backend and UI thread

bool CUiApp::SetBackend(const std::string& name) {
  // Unknown names change nothing and return false.
  if (name != "auto" && name != "sdl2" && name != "headless") {
    UI_LOG("unknown UI backend \"" << name << "\", keeping " << backend_);
    return false;
  }
  // Once the driver exists, only the backend already running is accepted.
  if (driver_) {
    if (name == backend_) return true;
    UI_LOG("UI backend already started as " << driver_->GetName() << ", cannot switch to " << name);
    return false;
  }
  // The thread that picks the backend becomes the UI thread if none was bound yet.
  BindUiThread();
  backend_ = name;
  return true;
}

IUiDriver* CUiApp::Driver() {
  if (driver_) return driver_.get();
  BindUiThread();
  std::string wanted = backend_;
  // POS_UI_BACKEND overrides only the "auto" setting, and only with a known name; other values are
  // ignored.
  if (wanted == "auto") {
    const char* env = std::getenv("POS_UI_BACKEND");
    if (env && (std::string(env) == "headless" || std::string(env) == "sdl2")) wanted = env;
  }
  if (wanted == "auto") {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as absent: DISPLAY unset and WAYLAND_DISPLAY empty gives headless.
    wanted = ((display && *display) || (wayland && *wayland)) ? "sdl2" : "headless";
  }
  if (wanted == "sdl2") {
    std::string why;
    driver_ = CreateSdl2Driver(this, &why);
    // A failed SDL2 start falls back to the headless backend below.
    if (!driver_) UI_LOG("SDL2 backend unavailable (" << why << "), using the headless backend");
  }
  if (!driver_) driver_ = CreateHeadlessDriver(this);
  // Published as a separate pointer so WakeDriver can read it from other threads with an atomic
  // load.
  driverForWake_ = driver_.get();
  UI_LOG("UI backend: " << driver_->GetName());
  return driver_.get();
}

void CUiApp::BindUiThread() {
  bool expected = false;
  // Only the first caller is bound; later calls from any thread leave the UI thread unchanged.
  if (uiThreadBound_.compare_exchange_strong(expected, true)) uiThread_ = std::this_thread::get_id();
}

// False on every thread until some thread is bound.
bool CUiApp::IsUiThread() const { return uiThreadBound_ && std::this_thread::get_id() == uiThread_; }

void CUiApp::WakeDriver() {
  // Posts that arrive before the driver has started find their message in
  // the queue when the first loop runs.
  IUiDriver* driver = driverForWake_.load();
  if (driver) driver->Wake();
}

// ---------------------------------------------------------------------------
// window records

HWND CUiApp::AddWindow(CWindowWnd* wnd, HWND owner, DWORD style, DWORD exStyle, const std::u16string& title,
                       const std::u16string& className, const RECT& rc) {
  IUiDriver* driver = Driver();
  // Handles step by 4 from a counter that this code only increases, so a destroyed window's handle
  // is not given to a later one.
  nextHandle_ += 4;
  HWND hwnd = reinterpret_cast<HWND>(nextHandle_);
  auto rec = std::make_unique<WindowRecord>();
  rec->hwnd = hwnd;
  rec->wnd = wnd;
  rec->owner = owner;
  // The record starts hidden whatever the style says; showing is left to later calls.
  rec->style = style & ~WS_VISIBLE;
  rec->exStyle = exStyle;
  rec->title = title;
  rec->className = className;
  rec->rect = rc;
  rec->restoreRect = rc;
  rec->enabled = (style & WS_DISABLED) == 0;
  RECT nativeRect = rc;
  // The native window gets at least 1x1 pixels while the record keeps the requested rect: an empty
  // rect at (50,50) gives a 1x1 native window there.
  if (RectWidth(nativeRect) < 1) nativeRect.right = nativeRect.left + 1;
  if (RectHeight(nativeRect) < 1) nativeRect.bottom = nativeRect.top + 1;
  rec->native = driver->CreateNativeWindow(hwnd, Utf16ToUtf8(title), nativeRect, (style & WS_THICKFRAME) != 0);
  // an owned window stays above its owner and is placed with it
  WindowRecord* ownerRec = Rec(owner);
  if (rec->native && ownerRec && ownerRec->native) rec->native->SetOwner(ownerRec->native.get(), false);
  records_[hwnd] = std::move(rec);
  {
    std::lock_guard<std::mutex> lock(namesMutex_);
    // names_ mirrors each handle under namesMutex_ so other threads can check or find windows
    // without touching records_.
    names_[hwnd] = Names{className, title};
  }
  return hwnd;
}

// Null for unknown or removed handles; callers check it.
WindowRecord* CUiApp::Rec(HWND hwnd) {
  auto it = records_.find(hwnd);
  return it == records_.end() ? nullptr : it->second.get();
}

void CUiApp::RemoveWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(namesMutex_);
    // Removed from names_ first, so Post refuses the handle from here on.
    names_.erase(hwnd);
  }
  auto it = records_.find(hwnd);
  if (it == records_.end()) return;
  // The record is moved out and destroyed when this call returns, after the map entry and the
  // active, caption and queued-input references to the handle are cleared.
  std::unique_ptr<WindowRecord> rec = std::move(it->second);
  records_.erase(it);
  if (active_ == hwnd) active_ = nullptr;
  if (lastCaptionHwnd_ == hwnd) lastCaptionHwnd_ = nullptr;
  // Only queued input is dropped; posted messages stay, but Dispatch ignores them once Rec finds
  // nothing.
  input_.erase(std::remove_if(input_.begin(), input_.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
               input_.end());
}

bool CUiApp::IsWindowAlive(HWND hwnd) const {
  if (!hwnd) return false;
  std::lock_guard<std::mutex> lock(namesMutex_);
  return names_.count(hwnd) != 0;
}

HWND CUiApp::FindWindowByName(const std::u16string* className, const std::u16string* title) const {
  std::lock_guard<std::mutex> lock(namesMutex_);
  for (const auto& [hwnd, names] : names_) {  // handles grow with creation order
    // A null pointer matches any name; the first match in iteration order is returned.
    if (className && names.className != *className) continue;
    if (title && names.title != *title) continue;
    return hwnd;
  }
  return nullptr;
}

void CUiApp::SetWindowTitle(HWND hwnd, const std::u16string& title) {
  WindowRecord* rec = Rec(hwnd);
  if (!rec) return;
  rec->title = title;
  if (rec->native) rec->native->SetTitle(Utf16ToUtf8(title));
  std::lock_guard<std::mutex> lock(namesMutex_);
  names_[hwnd].title = title;
}

std::vector<HWND> CUiApp::Windows() const {
  std::vector<HWND> out;
  for (const auto& kv : records_) out.push_back(kv.first);
  return out;
}

std::vector<HWND> CUiApp::OwnedWindows(HWND owner) const {
  std::vector<HWND> out;
  for (const auto& kv : records_) {
    if (kv.second->owner == owner) out.push_back(kv.first);
  }
  return out;
}

HWND CUiApp::MainWindow() const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {  // handles grow with creation order
    const WindowRecord& rec = *it->second;
    // Picks the newest unowned, visible window that is not being destroyed and not a tool window.
    if (!rec.owner && rec.visible && !rec.destroying && !(rec.exStyle & WS_EX_TOOLWINDOW)) return it->first;
  }
  return nullptr;
}

void CUiApp::AddManager(CPaintManagerUI* pm) {
  // Registering a manager twice keeps one entry.
  if (std::find(managers_.begin(), managers_.end(), pm) == managers_.end()) managers_.push_back(pm);
}

void CUiApp::RemoveManager(CPaintManagerUI* pm) {
  managers_.erase(std::remove(managers_.begin(), managers_.end(), pm), managers_.end());
}

std::vector<CPaintManagerUI*> CUiApp::ManagersOf(HWND hwnd) const {
  std::vector<CPaintManagerUI*> out;
  for (CPaintManagerUI* pm : managers_) {
    if (pm->GetPaintWindow() == hwnd) out.push_back(pm);
  }
  return out;
}

// ---------------------------------------------------------------------------
// posted and input messages

bool CUiApp::Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null hwnd is a window-less message and is always queued; a handle no longer in names_ is
  // dropped with a log.
  if (hwnd && !IsWindowAlive(hwnd)) {
    UI_LOG("PostMessage " << msg << " to a window that does not exist (" << hwnd << "), dropped");
    return false;
  }
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = TickCount();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    posted_.push_back(m);
  }
  WakeDriver();
  return true;
}

void CUiApp::PostQuit(int code) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Only the latest code is kept: several quits before the loop reads them give one WM_QUIT.
    quitPending_ = true;
    quitCode_ = code;
  }
  WakeDriver();
}

void CUiApp::PushInput(const MSG& msg) {
  MSG m = msg;
  // Input without a timestamp gets the current tick.
  if (m.time == 0) m.time = TickCount();
  input_.push_back(m);
}

CUiApp::Next CUiApp::NextMessage(MSG* msg, int timeoutMs) {
  IUiDriver* driver = Driver();
  // The deadline is read only when timeoutMs > 0; a negative timeout means no deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (true) {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      // Order of service: posted messages, a pending quit, driver input, then pumping, cleanup,
      // one due delayed call and painting, and only then a wait.
      if (!posted_.empty()) {
        *msg = posted_.front();
        posted_.pop_front();
        return Next::Message;
      }
      if (quitPending_) {
        // Consumed here so the next call does not report the quit again.
        quitPending_ = false;
        *msg = MSG();
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(quitCode_);
        return Next::Quit;
      }
    }
    if (!input_.empty()) {
      *msg = input_.front();
      input_.pop_front();
      return Next::Message;
    }
    driver->PumpEvents();
    // Input produced by pumping is served before cleanup, delayed calls or painting.
    if (!input_.empty()) continue;
    CleanupAll();
    // One delayed call per pass, then every queue is checked again.
    if (RunDueCalls()) continue;
    if (PaintPending()) {
      PaintAll();
      continue;
    }
    // A zero timeout polls: once nothing is left to do it returns instead of waiting.
    if (timeoutMs == 0) return Next::Timeout;
    int waitMs = -1;
    if (timeoutMs > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Next::Timeout;
      waitMs = static_cast<int>(left.count());
    }
    int dueMs = MsUntilDueCall();
    // Waits until the nearer of the deadline and the next delayed call. Example: a 100 ms timeout
    // with 40 ms gone and a call due in 15 ms waits 15 ms; with no timeout and no calls, -1 waits
    // for the next event.
    if (dueMs >= 0 && (waitMs < 0 || dueMs < waitMs)) waitMs = dueMs;
    {
      // A post that came in after the checks above has also woken the driver.
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (!posted_.empty() || quitPending_) continue;
    }
    // waits_ counts how often the loop went to sleep.
    ++waits_;
    driver->WaitEvents(waitMs);
  }
}

void CUiApp::Dispatch(const MSG& msg) {
  if (!msg.hwnd) {
    // Window-less messages only carry cross-thread calls; any other window-less message is
    // dropped.
    if (msg.message == UIMSG_CALL) RunCall(msg.wParam);
    return;
  }
  WindowRecord* rec = Rec(msg.hwnd);
  if (!rec || !rec->wnd) return;  // the window has gone: nothing to do
  if (IsInputMessage(msg.message)) {
    if (!rec->enabled) {
      // a press on a window disabled by its modal dialog brings the dialog up
      if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) {
        RaiseEnabledOwned(msg.hwnd);
      }
      return;
    }
    // Modifier state comes from the last input message an enabled window received.
    modifiers_ = msg.modifiers;
  }
  // The paint managers see each message first; one they handle never reaches the window procedure.
  if (CPaintManagerUI::TranslateMessage(&msg)) return;
  CallProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

LRESULT CUiApp::CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* rec = Rec(hwnd);
  if (!rec || !rec->wnd) return 0;
  if (msg == WM_CLOSE) {
    auto it = closeCodes_.find(hwnd);
    // For a window between BeginModal and EndModal, the WM_CLOSE wParam becomes the modal result.
    if (it != closeCodes_.end()) it->second = wParam;
  }
  return rec->wnd->HandleMessage(msg, wParam, lParam);
}

void CUiApp::RaiseEnabledOwned(HWND owner) {
  std::vector<HWND> owned = OwnedWindows(owner);
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {  // the newest first
    WindowRecord* rec = Rec(*it);
    // Hidden owned windows are skipped; the newest visible one decides the outcome.
    if (!rec || !rec->visible) continue;
    // Follows the chain down: main window disabled by dialog A and A by dialog B, so a click on
    // the main window brings B to the front.
    if (!rec->enabled) {
      RaiseEnabledOwned(*it);  // its own dialog is the one to show
      return;
    }
    ::SetForegroundWindow(*it);
    return;
  }
}

// The code starts at 0, so a modal ended without WM_CLOSE returns 0.
void CUiApp::BeginModal(HWND hwnd) { closeCodes_[hwnd] = 0; }

std::uint64_t CUiApp::SetDelayedCall(int ms, std::function<void()> fn) {
  std::uint64_t id = nextDelayed_++;
  // Negative delays count as 0; the due value is an absolute TickCount tick.
  delayed_[id] = DelayedCall{TickCount() + static_cast<DWORD>(std::max(ms, 0)), std::move(fn)};
  return id;
}

// Unknown or already-run ids are ignored.
void CUiApp::CancelDelayedCall(std::uint64_t id) { delayed_.erase(id); }

bool CUiApp::RunDueCalls() {
  DWORD now = TickCount();
  for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
    // The signed difference survives tick wraparound: due 0xFFFFFFF0 and now 0x10 give +32, so the
    // call is due.
    if (static_cast<std::int32_t>(now - it->second.due) < 0) continue;
    std::function<void()> fn = std::move(it->second.fn);
    // Erased before running, so the iterator is not used after fn changes delayed_.
    delayed_.erase(it);
    fn();  // may set or cancel other calls: one per round
    return true;
  }
  return false;
}

int CUiApp::MsUntilDueCall() const {
  int best = -1;
  DWORD now = TickCount();
  for (const auto& kv : delayed_) {
    // Overdue calls count as 0 ms; the result is -1 when none is scheduled.
    int left = std::max(0, static_cast<int>(static_cast<std::int32_t>(kv.second.due - now)));
    if (best < 0 || left < best) best = left;
  }
  return best;
}

WPARAM CUiApp::EndModal(HWND hwnd) {
  auto it = closeCodes_.find(hwnd);
  // 0 for a window never passed to BeginModal or already ended.
  if (it == closeCodes_.end()) return 0;
  WPARAM code = it->second;
  closeCodes_.erase(it);
  return code;
}

bool CUiApp::PaintPending() {
  for (CPaintManagerUI* pm : managers_) {
    if (pm->NeedsPaint()) return true;
  }
  return false;
}

void CUiApp::PaintAll() {
  // Iterates over a copy because painting can add or remove managers.
  std::vector<CPaintManagerUI*> list = managers_;
  for (CPaintManagerUI* pm : list) {
    // an earlier paint's "windowinit" handler may have destroyed this one
    if (std::find(managers_.begin(), managers_.end(), pm) == managers_.end()) continue;
    if (pm->NeedsPaint()) pm->Paint();
  }
}

void CUiApp::CleanupAll() {
  std::vector<CPaintManagerUI*> list = managers_;
  for (CPaintManagerUI* pm : list) {
    if (std::find(managers_.begin(), managers_.end(), pm) == managers_.end()) continue;
    pm->RunDelayedCleanup();
  }
}

// ---------------------------------------------------------------------------
// calls carried to the UI thread

namespace {

struct CallState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  // done: the closure is gone; ran: fn returned. A call dropped unrun leaves ran false.
  bool ran = false;
};

// Marks the call finished when the last copy of its closure goes away, run
// or dropped; the waiting thread then wakes up either way.
struct CallGuard {
  explicit CallGuard(std::shared_ptr<CallState> s) : state(std::move(s)) {}
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  std::shared_ptr<CallState> state;
  ~CallGuard() {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
    }
    state->cv.notify_all();
  }
};

}  // namespace

bool CUiApp::CallOnUiThread(const std::function<void()>& fn) {
  // On the UI thread fn runs inline; queued, it would wait for a dispatch only this blocked thread
  // could do.
  if (IsUiThread()) {
    fn();
    return true;
  }
  auto state = std::make_shared<CallState>();
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Without a running loop nothing would dispatch the call, so it is refused. Checked under the
    // lock so ReleaseLoopRef cannot empty calls_ between this check and the insert.
    if (loopRefs_ == 0) return false;
    auto guard = std::make_shared<CallGuard>(state);
    std::uint64_t id = nextCall_++;
    // Each copy of the closure shares the guard; when the last copy is destroyed after running, or
    // dropped by ReleaseLoopRef, the waiter wakes.
    calls_[id] = [fn, state, guard]() {
      fn();
      std::lock_guard<std::mutex> lk(state->mutex);
      state->ran = true;
    };
    MSG m;
    m.message = UIMSG_CALL;
    m.wParam = static_cast<WPARAM>(id);
    m.time = TickCount();
    // Queued as a window-less UIMSG_CALL whose wParam is the calls_ key.
    posted_.push_back(m);
  }
  WakeDriver();
  std::unique_lock<std::mutex> lock(state->mutex);
  // Blocks until done, which only the guard's destructor sets.
  state->cv.wait(lock, [&] { return state->done; });
  // True only if fn returned on the UI thread.
  return state->ran;
}

void CUiApp::RunCall(std::uint64_t id) {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    auto it = calls_.find(id);
    // Already dropped by ReleaseLoopRef: nothing to run.
    if (it == calls_.end()) return;
    fn = std::move(it->second);
    calls_.erase(it);
  }
  // Runs outside queueMutex_ so fn can post or call back into the app; fn is destroyed on return,
  // which wakes the caller.
  fn();
}

// ---------------------------------------------------------------------------
// loop references and modal hooks

void CUiApp::AddLoopRef() {
  BindUiThread();
  std::lock_guard<std::mutex> lock(queueMutex_);
  // Each running loop holds one reference; cross-thread calls are accepted only while the count is
  // positive.
  ++loopRefs_;
}

void CUiApp::ReleaseLoopRef() {
  std::map<std::uint64_t, std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // An extra release does not take the count below 0.
    if (loopRefs_ > 0) --loopRefs_;
    // With the last loop gone, pending calls are taken out under the lock and destroyed after it
    // is released.
    if (loopRefs_ == 0) dropped.swap(calls_);
  }
  if (!dropped.empty()) UI_LOG("message loop ended with " << dropped.size() << " call(s) from other threads unanswered");
  // destroying the closures wakes their callers
}

bool CUiApp::LoopRunning() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return loopRefs_ > 0;
}

void CUiApp::AddModalHook(std::function<void(HWND)> hook) { modalHooks_.push_back(std::move(hook)); }

std::function<void(HWND)> CUiApp::TakeModalHook() {
  // Hooks are handed out oldest first, each one once.
  if (modalHooks_.empty()) return nullptr;
  auto hook = std::move(modalHooks_.front());
  modalHooks_.pop_front();
  return hook;
}

// ---------------------------------------------------------------------------
// events from the driver

void CUiApp::OnNativeInput(const MSG& msg) { PushInput(msg); }

void CUiApp::OnNativeMoved(HWND hwnd, POINT topLeft) {
  WindowRecord* rec = Rec(hwnd);
  // Moves while minimized are ignored, so the record keeps the rect to restore.
  if (!rec || rec->minimized) return;
  // Keeps the size and moves the rect to the new top-left.
  OffsetRect(&rec->rect, topLeft.x - rec->rect.left, topLeft.y - rec->rect.top);
}

void CUiApp::OnNativeResized(HWND hwnd, SIZE size) {
  WindowRecord* rec = Rec(hwnd);
  if (!rec || rec->minimized) return;
  // An unchanged size sends no WM_SIZE and causes no repaint.
  if (RectWidth(rec->rect) == size.cx && RectHeight(rec->rect) == size.cy) return;
  rec->rect.right = rec->rect.left + size.cx;
  rec->rect.bottom = rec->rect.top + size.cy;
  CallProc(hwnd, WM_SIZE, rec->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(size.cx, size.cy));
  // Every manager painting into the window redraws at the new size.
  for (CPaintManagerUI* pm : ManagersOf(hwnd)) pm->Invalidate();
}

void CUiApp::OnNativeMinimized(HWND hwnd, bool minimized) {
  WindowRecord* rec = Rec(hwnd);
  // Nothing is done when the record already matches; otherwise ShowWindow changes the state as a
  // program call would.
  if (!rec || rec->minimized == minimized) return;
  if (minimized) {
    ::ShowWindow(hwnd, SW_MINIMIZE);
  } else {
    ::ShowWindow(hwnd, SW_RESTORE);
  }
}

void CUiApp::OnNativeMaximizedByManager(HWND hwnd) {
  WindowRecord* rec = Rec(hwnd);
  if (!rec || rec->maximized) return;
  ::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
}

void CUiApp::OnNativeExposed(HWND hwnd) {
  for (CPaintManagerUI* pm : ManagersOf(hwnd)) pm->Invalidate();
}

void CUiApp::OnNativeComposition(HWND hwnd, const std::u16string& text, int cursor) {
  // The composition text is stored first, then WM_IME_COMPOSITION carries the cursor in wParam
  // with the current modifiers.
  SetComposition(text, cursor);
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = WM_IME_COMPOSITION;
  msg.wParam = static_cast<WPARAM>(cursor);
  msg.modifiers = modifiers_;
  PushInput(msg);
}

// The close button becomes a posted SC_CLOSE, so the window procedure decides whether the window
// closes.
void CUiApp::OnNativeCloseRequest(HWND hwnd) { Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

void CUiApp::Activate(HWND hwnd) {
  // Activating the active window again sends nothing.
  if (hwnd == active_) return;
  HWND old = active_;
  active_ = hwnd;
  // The old window is told first, each window getting WM_NCACTIVATE before WM_ACTIVATE; handles no
  // longer in records_ get nothing.
  if (old && Rec(old)) {
    CallProc(old, WM_NCACTIVATE, 0, 0);
    CallProc(old, WM_ACTIVATE, 0, 0);
  }
  if (hwnd && Rec(hwnd)) {
    CallProc(hwnd, WM_NCACTIVATE, 1, 0);
    CallProc(hwnd, WM_ACTIVATE, 1, 0);
  }
}

void CUiApp::OnNativeActivated(HWND hwnd, bool active) {
  if (!Rec(hwnd)) return;
  if (active) {
    Activate(hwnd);
  } else if (active_ == hwnd) {
    Activate(nullptr);
  }
}

LRESULT CUiApp::OnNativeHitTest(HWND hwnd, POINT screenPt, bool leftPress) {
  WindowRecord* rec = Rec(hwnd);
  // Disabled or unknown windows report HTCLIENT without asking the window procedure.
  if (!rec || !rec->wnd || !rec->enabled) return HTCLIENT;
  LRESULT ht = CallProc(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screenPt.x, screenPt.y));
  // Caption double-click: a second left press on the same window within 500 ms and 4 px of the
  // first posts WM_NCLBUTTONDBLCLK. Example: presses at (100,10) and (103,12) 300 ms apart count.
  if (leftPress && ht == HTCAPTION) {
    DWORD now = TickCount();
    if (lastCaptionHwnd_ == hwnd && now - lastCaptionTick_ <= 500 && std::abs(screenPt.x - lastCaptionPt_.x) <= 4 &&
        std::abs(screenPt.y - lastCaptionPt_.y) <= 4) {
      // Cleared so a third press starts a new pair.
      lastCaptionHwnd_ = nullptr;
      Post(hwnd, WM_NCLBUTTONDBLCLK, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(screenPt.x, screenPt.y));
      // no window-manager move for this press: it would swallow the new size
      return HTCLIENT;
    } else {
      lastCaptionHwnd_ = hwnd;
      lastCaptionTick_ = now;
      lastCaptionPt_ = screenPt;
    }
  }
  return ht;
}

}  // namespace uilib
