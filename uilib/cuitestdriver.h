// CUiTestDriver: drives windows in tests the way a user would. Clicks, keys,
// typed text, wheel turns and input-method compositions are put into the
// window's input queue as window messages, so they take the same path as
// real input (pre-message filters, the window procedure, the paint manager,
// the control); then the loop runs until nothing is left to do.
//
// Modal windows: OnNextModal queues a handler that runs inside the next
// modal loop once its window is shown and idle (it may click a button of the
// dialog). A modal window that no handler answers is destroyed with a log
// line instead of blocking the test.
//
// While a driver lives, the toolkit counts as running a loop, so requests
// from other threads (message boxes, SendMessage) are accepted; they are
// served whenever the driver pumps. UI thread only.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

class CControlUI;
class CPaintManagerUI;

class CUiTestDriver {
 public:
  // Selects the backend ("headless" unless told otherwise) if none runs yet.
  explicit CUiTestDriver(const std::string& backend = "headless");
  ~CUiTestDriver();
  CUiTestDriver(const CUiTestDriver&) = delete;
  CUiTestDriver& operator=(const CUiTestDriver&) = delete;

  // ---- finding ----
  static CControlUI* Find(HWND hwnd, const CDuiString& name);
  static HWND FindWindowByTitle(const CDuiString& title);

  // ---- input ----
  // A left click (move, press, release) at the centre of the control; false
  // (logged) when the control is hidden, disabled for the mouse, outside
  // the window or covered by another control.
  bool Click(HWND hwnd, const CDuiString& name);
  bool Click(CControlUI* control);
  bool DoubleClick(CControlUI* control);
  bool ClickAt(HWND hwnd, POINT client);
  // Clicks into the control (to give it the focus) and types `text`, one
  // character message per code point.
  bool TypeText(HWND hwnd, const CDuiString& name, const CDuiString& text);
  bool TypeText(CControlUI* control, const CDuiString& text);
  // Character messages to whatever has the focus in the window.
  void TypeChars(HWND hwnd, const CDuiString& text);
  // Key press and release; with MK_ALT the system-key messages (Alt+F4).
  void PressKey(HWND hwnd, UINT vk, UINT modifiers = 0);
  // Opens the combo if needed, scrolls its list to the item and clicks it.
  bool PickComboItem(HWND hwnd, const CDuiString& name, int index);
  // Turns the wheel over the control (positive: away from the user).
  bool Wheel(CControlUI* control, int notches);
  // The input method composes `text` (cursor in UTF-16 units); an empty text ends it.
  void Compose(HWND hwnd, const CDuiString& text, int cursor);

  // ---- the loop ----
  // Handles every waiting message (posted ones from other threads included)
  // and paints; returns when nothing is left.
  void PumpUntilIdle();
  // Runs the loop until `condition` holds or `timeoutMs` passes (false on
  // time-out). Between messages it blocks in short slices, so a condition
  // that another thread changes without posting is seen soon too.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
  // A WM_QUIT the driver's pumping took (PostQuitMessage).
  bool QuitPosted() const { return m_bQuit; }
  int QuitCode() const { return m_iQuitCode; }

  // ---- modal windows ----
  void OnNextModal(std::function<void(HWND)> handler);

  // ---- rendering ----
  // Lays out and paints the window (shown or not) and writes the PNG.
  bool RenderToPng(HWND hwnd, const std::string& path);

 private:
  void Input(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT modifiers = 0);
  bool Reachable(CControlUI* control, POINT* center);

  bool m_bQuit = false;
  int m_iQuitCode = 0;
};
