// The common part of the layout windows: frame messages, set-up, look-ups.
#include "wnd/windowframe.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cwchar>
#include <memory>

#include "tool/logging.h"

namespace wndframe {

void DropSystemCaption(HWND hwnd) {
  // Only the caption bits are cleared and the other style bits stay, so the window keeps its other
  // behaviour.
  const DWORD style = ::GetWindowLong(hwnd, GWL_STYLE);
  ::SetWindowLong(hwnd, GWL_STYLE, (style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

void ApplyRoundRegion(HWND hwnd, const CPaintManagerUI& pm, WPARAM sizeKind) {
  const SIZE round = pm.GetRoundCorner();
  // A minimised window or a layout with zero round corners keeps whatever region it already has.
  if (sizeKind == SIZE_MINIMIZED || ::IsIconic(hwnd) || (round.cx == 0 && round.cy == 0)) return;
  RECT rc;
  ::GetWindowRect(hwnd, &rc);
  // GetWindowRect gives screen coordinates, but a window region is relative to the window. For
  // example, (100,50)-(500,350) becomes (0,0)-(400,300), and the region spans (0,0)-(401,301).
  OffsetRect(&rc, -rc.left, -rc.top);
  // Once SetWindowRgn succeeds, the system owns the region, so it is not deleted here.
  HRGN region = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx, round.cy);
  ::SetWindowRgn(hwnd, region, TRUE);
}

LRESULT CaptionHitTest(HWND hwnd, const CPaintManagerUI& pm, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(hwnd, &pt);
  RECT client;
  ::GetClientRect(hwnd, &client);
  const RECT& caption = pm.GetCaptionRect();
  // The caption rectangle's left and right are insets from the client edges, while top and bottom
  // are absolute. For example, with a 400-pixel-wide client and right inset 80, x must be under
  // 320.
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
      pt.y < caption.bottom) {
    CControlUI* control = pm.FindControl(pt);
    // Buttons in the title bar stay HTCLIENT so they still get clicks, and empty spots with no
    // control do too.
    if (control && std::wcscmp(control->GetClass(), L"Button") != 0) return HTCAPTION;
  }
  return HTCLIENT;
}

bool NcActivate(HWND hwnd, WPARAM wParam, LRESULT* result) {
  if (::IsIconic(hwnd)) return false;
  *result = (wParam == 0) ? 1 : 0;
  return true;
}

bool HandleFrameMessage(HWND hwnd, const CPaintManagerUI& pm, UINT uMsg, WPARAM wParam, LPARAM lParam,
                        LRESULT* result) {
  switch (uMsg) {
    case WM_SIZE:
      ApplyRoundRegion(hwnd, pm, wParam);
      // Returning false lets WM_SIZE continue to the paint manager and the default processing,
      // which lay the controls out again.
      return false;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      *result = 0;
      return true;
    case WM_NCHITTEST:
      *result = CaptionHitTest(hwnd, pm, lParam);
      return true;
    case WM_NCACTIVATE:
      return NcActivate(hwnd, wParam, result);
    default:
      return false;
  }
}

namespace {

std::string Demangled(const std::type_info& type) {
  int status = 0;
  // The demangled name is malloc'd by __cxa_demangle and freed here with std::free; it is null
  // when demangling fails.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // When demangling fails, the raw implementation name is logged instead.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void LogUnexpectedControl(const char* name, const CControlUI* found, const std::type_info& wanted) {
  if (!found) {
    POS_LOG("the layout has no control " << name << " (a " << Demangled(wanted) << " was expected)");
  } else {
    POS_LOG("the control " << name << " is a " << CDuiString(found->GetClass()).ToUtf8() << ", not a "
                           << Demangled(wanted));
  }
}

}  // namespace wndframe

// ---------------------------------------------------------------------------
// CLayoutWnd

CLayoutWnd::CLayoutWnd(Layout layout) : m_layout(layout) {}

CLayoutWnd::~CLayoutWnd() = default;

UINT CLayoutWnd::ShowModalDialog(HWND owner) {
  // A window that deletes itself is gone once Create failed or ShowModal returned.
  const char* what = m_layout.what;
  if (!Create(owner, L"", UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
              CW_USEDEFAULT)) {
    POS_LOG(what << " could not be created");
    return kNotShown;
  }
  SetIcon(101);
  CenterWindow();
  return ShowModal();
}

LRESULT CLayoutWnd::OnCreate() {
  if (m_layout.borderless) wndframe::DropSystemCaption(m_hWnd);
  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(CDuiString::FromUtf8(m_layout.source), m_layout.callback, &m_pm);
  if (!root) {
    const std::string source(m_layout.source);
    // A source starting with '<' is inline XML, which is logged only by a short phrase instead of
    // the whole text.
    const bool inline_xml = !source.empty() && source[0] == '<';
    POS_LOG((inline_xml ? std::string("the built-in layout") : source) << " cannot be built; " << m_layout.what
                                                                       << " is not shown");
    // Answering -1 to WM_CREATE makes window creation fail, so Create returns null.
    return -1;
  }
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  return OnLayoutReady() ? 0 : -1;
}

LRESULT CLayoutWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // WM_CREATE is handled before OnWindowMessage, so subclasses never see it and do their set-up in
  // OnLayoutReady.
  if (uMsg == WM_CREATE) return OnCreate();
  LRESULT result = 0;
  if (OnWindowMessage(uMsg, wParam, lParam, &result)) return result;
  if (m_layout.borderless && wndframe::HandleFrameMessage(m_hWnd, m_pm, uMsg, wParam, lParam, &result)) {
    return result;
  }
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLayoutWnd::OnFinalMessage(HWND) { m_pm.RemovePreMessageFilter(this); }

LRESULT CLayoutWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    // an open drop list takes Escape for itself first
    bHandled = !m_pm.GetOverlay() && OnEscape();
    return 0;
  }
  bHandled = OnFilterMessage(uMsg, wParam, lParam);
  return 0;
}

bool CLayoutWnd::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

bool CLayoutWnd::OnFilterMessage(UINT, WPARAM, LPARAM) { return false; }
