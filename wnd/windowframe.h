// The common part of the program's layout windows.
//
// CLayoutWnd is the base of every window built from a layout (login, update,
// notice box, fail reason, kitchen printer editor, confirmation, tray menu).
// It owns the window's paint manager and runs the set-up every one of them
// needs at WM_CREATE:
//
//   drop the system caption (borderless windows) → Init → pre-message filter
//   → build the layout → AttachDialog → AddNotifier → OnLayoutReady()
//
// A layout that cannot be built is logged ("<layout> cannot be built; <what>
// is not shown") and WM_CREATE answers -1, so Create returns null and the
// window is gone: no window ever carries on without its layout.
//
// The window procedure then asks, in this order: the window's own
// OnWindowMessage; the frame messages of a borderless window (round region,
// no system frame, caption hit test, activation); the paint manager; the
// default processing. The pre-message filter turns Escape into OnEscape()
// (unless a drop list is open, which closes on it) and passes everything
// else to OnFilterMessage.
//
// A window class derives from CLayoutWnd, which derives from CWindowWnd,
// INotifyUI and IMessageFilterUI in that order, and keeps its own class name,
// class style and Notify.
//
// FindTyped / ControlAs are the checked way from a name or a notification's
// sender to a control class: a missing control or one of another class is
// logged with its name and gives null.
//
// Threads: the UI thread, inside the window procedure.
#pragma once

#include <string>
#include <typeinfo>

#include "uilib/uilib.h"

namespace wndframe {

// WM_CREATE: the layout draws its own title bar, so the system caption goes
// and the window clips its children and siblings.
void DropSystemCaption(HWND hwnd);

// WM_SIZE: unless the window is minimised or the layout asks for no round
// corners, the window region becomes a rounded rectangle over the whole
// window (one pixel larger on the right and bottom, as the corners are drawn).
void ApplyRoundRegion(HWND hwnd, const CPaintManagerUI& pm, WPARAM sizeKind);

// WM_NCHITTEST: HTCAPTION over the layout's caption rectangle where a
// control other than a plain button lies; HTCLIENT everywhere else. There
// are no sizing borders.
LRESULT CaptionHitTest(HWND hwnd, const CPaintManagerUI& pm, LPARAM lParam);

// WM_NCACTIVATE: true when handled here (not minimised), with the answer in
// `result`; false when the default processing should answer.
bool NcActivate(HWND hwnd, WPARAM wParam, LRESULT* result);

// The frame messages of a borderless window in one call: WM_SIZE (round
// region, then the default processing), WM_NCCALCSIZE and WM_NCPAINT (no
// system frame), WM_NCHITTEST and WM_NCACTIVATE as above. True when the
// message is answered here, with the answer in `result`.
bool HandleFrameMessage(HWND hwnd, const CPaintManagerUI& pm, UINT uMsg, WPARAM wParam, LPARAM lParam,
                        LRESULT* result);

// Logs that the control `name` is missing (found == null) or is not of the
// class `wanted`.
void LogUnexpectedControl(const char* name, const CControlUI* found, const std::type_info& wanted);

}  // namespace wndframe

// The control `name` as a T, or null (logged) when the layout has no such
// control or it is of another class. With `optional`, a missing control is
// expected and not logged (a wrong class still is).
template <class T>
T* FindTyped(const CPaintManagerUI& pm, const char* name, bool optional = false) {
  CControlUI* found = pm.FindControl(CDuiString::FromUtf8(name));
  T* typed = dynamic_cast<T*>(found);
  if (!typed && (found || !optional)) wndframe::LogUnexpectedControl(name, found, typeid(T));
  return typed;
}

// A control already in hand (a notification's sender, a row's child) as a
// T, or null (logged when it exists but is of another class).
template <class T>
T* ControlAs(CControlUI* control) {
  T* typed = dynamic_cast<T*>(control);
  if (!typed && control) {
    wndframe::LogUnexpectedControl(control->GetName().ToUtf8().c_str(), control, typeid(T));
  }
  return typed;
}

class CLayoutWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI {
 public:
  // What a window is built from.
  struct Layout {
    // A layout file of the skin ("login.xml"), or inline XML ("<Window ...").
    const char* source;
    // For the log line of a layout that cannot be built ("the login window").
    const char* what;
    // Borderless: no system caption, and the frame messages answered here.
    bool borderless = true;
    IDialogBuilderCallback* callback = nullptr;
  };

  // The close code of a dialog that could not be created.
  static constexpr UINT kNotShown = static_cast<UINT>(-1);

  ~CLayoutWnd() override;

  // Opens the window as a modal dialog of `owner` the way every dialog of
  // the program opens: no title, the dialog style, the layout's size, icon
  // 101, centred over the owner; returns the close code, or kNotShown when
  // the window could not be created (logged).
  UINT ShowModalDialog(HWND owner);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) final;
  // Removes the window from its pre-message filters. A window that deletes
  // itself overrides this, calls it, then deletes itself.
  void OnFinalMessage(HWND hWnd) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) final;

 protected:
  explicit CLayoutWnd(Layout layout);

  // After the layout is attached (still inside WM_CREATE). False refuses
  // the window like a missing layout (the window must have logged why).
  virtual bool OnLayoutReady() { return true; }
  // The window's own messages, asked first; true when answered (`result`).
  virtual bool OnWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The pre-message filter for everything but Escape; true when handled.
  virtual bool OnFilterMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Escape pressed in the window. True when the window took the key.
  virtual bool OnEscape() = 0;

  template <class T>
  T* Find(const char* name, bool optional = false) const {
    return FindTyped<T>(m_pm, name, optional);
  }

  CPaintManagerUI m_pm;

 private:
  LRESULT OnCreate();

  Layout m_layout;
};
