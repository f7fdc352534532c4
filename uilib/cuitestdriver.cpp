// CUiTestDriver: synthetic input through the window input queue, pumping,
// modal hooks and rendering.
#include "uilib/cuitestdriver.h"

#include <algorithm>
#include <chrono>

#include "uilib/ccomboui.h"
#include "uilib/ccontrolui.h"
#include "uilib/cpaintmanagerui.h"
#include "uilib/cuiapp.h"
#include "uilib/uilog.h"
#include "uilib/uiutf.h"
#include "uilib/uiwindowapi.h"

using uilib::CUiApp;

CUiTestDriver::CUiTestDriver(const std::string& backend) {
  CUiApp& app = CUiApp::Get();
  // SetBackend is refused once a driver runs, so an existing driver is kept whatever `backend`
  // says.
  if (!app.HasDriver()) app.SetBackend(backend);
  app.Driver();
  // The loop reference makes calls carried from other threads acceptable while the test pumps, and
  // the destructor releases it.
  app.AddLoopRef();
  // With this on, a modal window that no hook answers closes itself once idle, so a test never
  // waits for ever.
  app.SetAutoDismissModals(true);
}

CUiTestDriver::~CUiTestDriver() {
  CUiApp& app = CUiApp::Get();
  // This undoes the constructor in reverse order.
  app.SetAutoDismissModals(false);
  app.ReleaseLoopRef();
}

CControlUI* CUiTestDriver::Find(HWND hwnd, const CDuiString& name) {
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
  return pm ? pm->FindControl(name) : nullptr;
}

HWND CUiTestDriver::FindWindowByTitle(const CDuiString& title) {
  std::u16string t = title.Str();
  return CUiApp::Get().FindWindowByName(nullptr, &t);
}

void CUiTestDriver::Input(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT modifiers) {
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // The modifiers travel with the message, so the receiver sees the same key state that the test
  // asked for.
  msg.modifiers = modifiers;
  CUiApp::Get().PushInput(msg);
}

bool CUiTestDriver::Reachable(CControlUI* control, POINT* center) {
  if (!control || !control->GetManager()) {
    UI_LOG("test driver: no such control in a window");
    return false;
  }
  // Pumping first lays out pending changes, so GetPos is current. Each check below logs why a
  // control is unreachable and returns false.
  PumpUntilIdle();  // the layout is current before positions are read
  CPaintManagerUI* pm = control->GetManager();
  if (!::IsWindowVisible(pm->GetPaintWindow())) {
    UI_LOG("test driver: the window of \"" << control->GetName().ToUtf8() << "\" is not shown");
    return false;
  }
  if (!control->IsVisible()) {
    UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" is not visible");
    return false;
  }
  const RECT& rc = control->GetPos();
  if (IsRectEmpty(rc)) {
    UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" has no size");
    return false;
  }
  // Only the centre point is tested, and the control must lie within the client area there.
  POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  SIZE client = pm->GetClientSize();
  if (pt.x < 0 || pt.y < 0 || pt.x >= client.cx || pt.y >= client.cy) {
    UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" lies outside its window");
    return false;
  }
  if (pm->GetOverlay() && PtInRect(pm->GetOverlay()->GetOverlayRect(), pt)) {
    UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" is covered by an open drop-down list");
    return false;
  }
  CControlUI* hit = pm->FindControl(pt);
  // The hit control may be a child of `control`; walking up its parents accepts that case, but a
  // sibling drawn over the centre is rejected.
  for (CControlUI* c = hit; c; c = c->GetParent()) {
    if (c == control) {
      *center = pt;
      return true;
    }
  }
  UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" cannot be reached by the mouse at its centre");
  return false;
}

bool CUiTestDriver::ClickAt(HWND hwnd, POINT client) {
  if (!::IsWindow(hwnd)) return false;
  LPARAM lp = MAKELPARAM(client.x, client.y);
  // The mouse move comes first, so hover state is set before the press, as a real pointer would
  // produce.
  Input(hwnd, WM_MOUSEMOVE, 0, lp);
  Input(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  Input(hwnd, WM_LBUTTONUP, 0, lp);
  PumpUntilIdle();
  return true;
}

bool CUiTestDriver::Click(CControlUI* control) {
  POINT pt;
  if (!Reachable(control, &pt)) return false;
  return ClickAt(control->GetManager()->GetPaintWindow(), pt);
}

bool CUiTestDriver::Click(HWND hwnd, const CDuiString& name) {
  CControlUI* control = Find(hwnd, name);
  if (!control) {
    UI_LOG("test driver: no control \"" << name.ToUtf8() << "\" in window " << hwnd);
    return false;
  }
  return Click(control);
}

// The sequence down, up, double-click, up follows what the system sends for a double click on a
// window class with CS_DBLCLKS.
bool CUiTestDriver::DoubleClick(CControlUI* control) {
  POINT pt;
  if (!Reachable(control, &pt)) return false;
  HWND hwnd = control->GetManager()->GetPaintWindow();
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  Input(hwnd, WM_MOUSEMOVE, 0, lp);
  Input(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  Input(hwnd, WM_LBUTTONUP, 0, lp);
  Input(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, lp);
  Input(hwnd, WM_LBUTTONUP, 0, lp);
  PumpUntilIdle();
  return true;
}

bool CUiTestDriver::TypeText(CControlUI* control, const CDuiString& text) {
  if (!Click(control)) return false;
  if (!control->IsFocused()) {
    UI_LOG("test driver: \"" << control->GetName().ToUtf8() << "\" did not take the focus");
    return false;
  }
  TypeChars(control->GetManager()->GetPaintWindow(), text);
  return true;
}

bool CUiTestDriver::TypeText(HWND hwnd, const CDuiString& name, const CDuiString& text) {
  CControlUI* control = Find(hwnd, name);
  if (!control) {
    UI_LOG("test driver: no control \"" << name.ToUtf8() << "\" in window " << hwnd);
    return false;
  }
  return TypeText(control, text);
}

void CUiTestDriver::TypeChars(HWND hwnd, const CDuiString& text) {
  const std::u16string& s = text.Str();
  for (std::size_t i = 0; i < s.size();) {
    std::size_t next = uilib::NextCodePoint(s, i);
    char32_t cp = s[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. A step of one sends the UTF-16 unit as it stands.
    if (next - i == 2) cp = 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    Input(hwnd, WM_CHAR, static_cast<WPARAM>(cp), 0);
    i = next;
  }
  PumpUntilIdle();
}

void CUiTestDriver::PressKey(HWND hwnd, UINT vk, UINT modifiers) {
  // With Alt held, the key travels as WM_SYSKEYDOWN/WM_SYSKEYUP, as the system sends it for Alt
  // combinations.
  bool alt = (modifiers & MK_ALT) != 0;
  Input(hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0, modifiers);
  Input(hwnd, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 0, modifiers);
  PumpUntilIdle();
}

bool CUiTestDriver::Wheel(CControlUI* control, int notches) {
  POINT pt;
  if (!Reachable(control, &pt)) return false;
  HWND hwnd = control->GetManager()->GetPaintWindow();
  POINT screen = pt;
  ::ClientToScreen(hwnd, &screen);
  // WM_MOUSEWHEEL carries screen coordinates, hence the conversion above. The delta is in the high
  // word of wParam: -2 notches give -240.
  Input(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, notches * WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
  PumpUntilIdle();
  return true;
}

bool CUiTestDriver::PickComboItem(HWND hwnd, const CDuiString& name, int index) {
  CControlUI* control = Find(hwnd, name);
  auto* combo = control ? static_cast<CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
  if (!combo) {
    UI_LOG("test driver: no combo \"" << name.ToUtf8() << "\" in window " << hwnd);
    return false;
  }
  CControlUI* item = combo->GetItemAt(index);
  if (!item) {
    UI_LOG("test driver: combo \"" << name.ToUtf8() << "\" has no item " << index);
    return false;
  }
  // Clicking a list that is already open would close it, so the combo is clicked only while
  // closed.
  if (!combo->IsDropped() && !Click(combo)) return false;
  if (!combo->IsDropped()) {
    UI_LOG("test driver: combo \"" << name.ToUtf8() << "\" did not open");
    return false;
  }
  // turn the wheel over the list until the item is fully in view
  for (int turns = 0; turns < 1000; ++turns) {
    RECT list = combo->GetOverlayRect();
    const RECT& rc = item->GetPos();
    // An item cut off at the top wheels by +1 notch and one cut off at the bottom by -1, each with
    // a 1 px tolerance. At most 1000 turns end the loop even if the list never moves.
    int direction = rc.top < list.top + 1 ? 1 : rc.bottom > list.bottom - 1 ? -1 : 0;
    if (direction == 0) break;
    POINT screen{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
    ::ClientToScreen(hwnd, &screen);
    Input(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, direction * WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    PumpUntilIdle();
  }
  const RECT& rc = item->GetPos();
  ClickAt(hwnd, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
  // Success is judged by the combo's selection, not by the click.
  return combo->GetCurSel() == index;
}

void CUiTestDriver::Compose(HWND hwnd, const CDuiString& text, int cursor) {
  // The composition goes straight to the application's native-event handler, as an input method
  // would deliver it, and is not queued as input.
  CUiApp::Get().OnNativeComposition(hwnd, text.Str(), cursor);
  PumpUntilIdle();
}

void CUiTestDriver::PumpUntilIdle() {
  CUiApp& app = CUiApp::Get();
  MSG msg;
  while (true) {
    // A timeout of 0 never blocks, so Timeout means that no posted message or input is waiting and
    // the idle layout and paint pass has already run.
    CUiApp::Next next = app.NextMessage(&msg, 0);
    if (next == CUiApp::Next::Timeout) return;
    if (next == CUiApp::Next::Quit) {
      // A quit is recorded but does not stop the pump, so the messages still queued are
      // dispatched.
      m_bQuit = true;
      m_iQuitCode = static_cast<int>(msg.wParam);
      continue;
    }
    app.Dispatch(msg);
  }
}

bool CUiTestDriver::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  CUiApp& app = CUiApp::Get();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  MSG msg;
  while (!condition()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // At the deadline the condition is checked once more, so a change made during the last slice
    // still counts as success.
    if (left.count() <= 0) return condition();
    // short slices: the condition may change on another thread without a
    // message to wake this one
    CUiApp::Next next = app.NextMessage(&msg, static_cast<int>(std::min<long long>(left.count(), 5)));
    if (next == CUiApp::Next::Message) {
      app.Dispatch(msg);
    } else if (next == CUiApp::Next::Quit) {
      m_bQuit = true;
      m_iQuitCode = static_cast<int>(msg.wParam);
    }
  }
  return true;
}

void CUiTestDriver::OnNextModal(std::function<void(HWND)> handler) { CUiApp::Get().AddModalHook(std::move(handler)); }

bool CUiTestDriver::RenderToPng(HWND hwnd, const std::string& path) {
  PumpUntilIdle();
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
  // Only windows with a paint manager can be rendered; others fail with a log line.
  if (!pm) {
    UI_LOG("test driver: window " << hwnd << " has no paint manager to render");
    return false;
  }
  return pm->RenderToPng(path);
}
