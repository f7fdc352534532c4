// CButtonUI: press/release tracking, the "click" notification and the state looks.
#include "uilib/cbuttonui.h"

#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// By default a button's text is one line, centred in both directions.
CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"Button"; }

// "Button" is answered by this class, and every other name goes down the label chain. A null name
// skips the check.
void* CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Button") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

// A click is sent only when the base Activate agrees and a manager is attached. The return value
// tells the caller whether activation happened.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"click");
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Clearing every state bit keeps a disabled button from staying hot, pushed or captured.
  if (!bEnable) m_uButtonState = 0;
}

// Press state machine: a press or double-click inside the button sets pushed and captured. Moves
// while captured switch pushed on and off as the pointer enters and leaves. A release clears both
// bits and activates only if it is inside, so pressing, dragging out and releasing sends no click.
// Handled mouse events return without reaching the label. Space and Enter activate directly.
void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && PtInRect(m_rcItem, event.ptMouse)) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        UINT before = m_uButtonState;
        if (PtInRect(m_rcItem, event.ptMouse)) {
          m_uButtonState |= UISTATE_PUSHED;
        } else {
          m_uButtonState &= ~UISTATE_PUSHED;
        }
        // The button repaints only when the pushed bit changes, not on every move.
        if (before != m_uButtonState) Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        bool inside = PtInRect(m_rcItem, event.ptMouse);
        // The state is cleared before Activate, so click handlers see a released button.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (inside) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      // Hot is cleared even when the button is disabled, while MOUSEENTER only sets it when
      // enabled.
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(const CDuiString& image) {
  m_sNormalImage = image;
  Invalidate();
}
void CButtonUI::SetHotImage(const CDuiString& image) {
  m_sHotImage = image;
  Invalidate();
}
void CButtonUI::SetPushedImage(const CDuiString& image) {
  m_sPushedImage = image;
  Invalidate();
}
void CButtonUI::SetFocusedImage(const CDuiString& image) {
  m_sFocusedImage = image;
  Invalidate();
}
void CButtonUI::SetDisabledImage(const CDuiString& image) {
  m_sDisabledImage = image;
  Invalidate();
}
void CButtonUI::SetHotBkColor(DWORD color) {
  m_dwHotBkColor = color;
  Invalidate();
}
void CButtonUI::SetPushedBkColor(DWORD color) {
  m_dwPushedBkColor = color;
  Invalidate();
}
void CButtonUI::SetDisabledBkColor(DWORD color) {
  m_dwDisabledBkColor = color;
  Invalidate();
}
void CButtonUI::SetHotTextColor(DWORD color) {
  m_dwHotTextColor = color;
  Invalidate();
}
void CButtonUI::SetPushedTextColor(DWORD color) {
  m_dwPushedTextColor = color;
  Invalidate();
}

// Image attributes are converted from UTF-8. Colour attributes that fail to parse are logged and
// leave the colour unchanged. focusedtextcolor is stored directly, without logging and without a
// repaint. Unknown names go to the label.
void CButtonUI::SetAttribute(const std::string& name, const std::string& value) {
  DWORD color;
  auto colorAttr = [&](void (CButtonUI::*setter)(DWORD)) {
    if (uilib::ParseColor(value, &color)) {
      (this->*setter)(color);
    } else {
      UI_LOG("bad " << name << " \"" << value << "\" on button \"" << m_sName.ToUtf8() << "\"");
    }
  };
  if (name == "normalimage") {
    SetNormalImage(CDuiString::FromUtf8(value));
  } else if (name == "hotimage") {
    SetHotImage(CDuiString::FromUtf8(value));
  } else if (name == "pushedimage") {
    SetPushedImage(CDuiString::FromUtf8(value));
  } else if (name == "focusedimage") {
    SetFocusedImage(CDuiString::FromUtf8(value));
  } else if (name == "disabledimage") {
    SetDisabledImage(CDuiString::FromUtf8(value));
  } else if (name == "hotbkcolor") {
    colorAttr(&CButtonUI::SetHotBkColor);
  } else if (name == "pushedbkcolor") {
    colorAttr(&CButtonUI::SetPushedBkColor);
  } else if (name == "disabledbkcolor") {
    colorAttr(&CButtonUI::SetDisabledBkColor);
  } else if (name == "hottextcolor") {
    colorAttr(&CButtonUI::SetHotTextColor);
  } else if (name == "pushedtextcolor") {
    colorAttr(&CButtonUI::SetPushedTextColor);
  } else if (name == "focusedtextcolor") {
    if (uilib::ParseColor(value, &color)) m_dwFocusedTextColor = color;
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// The text colour is chosen in order: disabled, pushed, hot, focused, normal. A zero colour counts
// as unset and falls through to the next, except that the disabled colour is returned even when it
// is zero.
DWORD CButtonUI::CurrentTextColor() const {
  if (!IsEnabled()) return m_dwDisabledTextColor;
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) return m_dwPushedTextColor;
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) return m_dwHotTextColor;
  if (IsFocused() && m_dwFocusedTextColor) return m_dwFocusedTextColor;
  return m_dwTextColor;
}

// The background follows the same order without focus. A disabled button without a disabled colour
// keeps its normal background, never the hot or pushed one.
void CButtonUI::PaintBkColor(cairo_t* cr) {
  DWORD color = m_dwBackColor;
  if (!IsEnabled()) {
    if (m_dwDisabledBkColor) color = m_dwDisabledBkColor;
  } else if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor) {
    color = m_dwPushedBkColor;
  } else if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor) {
    color = m_dwHotBkColor;
  }
  CRenderEngine::DrawColor(cr, m_rcItem, color, m_cxyBorderRound);
}

// The image follows the same order as the text colour. If the chosen image is empty, nothing is
// drawn.
void CButtonUI::PaintStatusImage(cairo_t* cr) {
  const CDuiString* image = &m_sNormalImage;
  if (!IsEnabled()) {
    if (!m_sDisabledImage.IsEmpty()) image = &m_sDisabledImage;
  } else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty()) {
    image = &m_sPushedImage;
  } else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty()) {
    image = &m_sHotImage;
  } else if (IsFocused() && !m_sFocusedImage.IsEmpty()) {
    image = &m_sFocusedImage;
  }
  if (!image->IsEmpty()) DrawImage(cr, *image, m_rcItem);
}
