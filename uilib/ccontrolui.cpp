// CControlUI: identity, geometry rules, state, looks, attributes, events and
// painting shared by every control.
#include "uilib/ccontrolui.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// Nothing is set up here; the fields take the defaults from their declarations, such as a maximum
// size of 9999 by 9999.
CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // A control still attached to a manager reports itself to ReapObjects before it goes; a detached
  // one, with a null manager, skips the call.
  if (m_pManager) m_pManager->ReapObjects(this);
}

LPCTSTR CControlUI::GetClass() const { return L"Control"; }

void* CControlUI::GetInterface(LPCTSTR pstrName) {
  // Only the exact name "Control" matches, and a null name gives null. Derived classes such as the
  // container override this to answer for their own names as well.
  if (pstrName && std::wcscmp(pstrName, L"Control") == 0) return this;
  return nullptr;
}

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // When a control moves to a different manager, the old manager reaps it first. Re-attaching to
  // the same manager, or detaching with null, reaps nothing.
  if (m_pManager && m_pManager != pManager) m_pManager->ReapObjects(this);
  m_pManager = pManager;
  m_pParent = pParent;
  // DoInit runs at most once in a control's life: on the first attach with bInit set and a
  // non-null manager. m_bInited is set before the call, so a SetManager reached again from inside
  // DoInit cannot start it twice.
  if (bInit && m_pManager && !m_bInited) {
    m_bInited = true;
    DoInit();
  }
}

void CControlUI::SetText(const CDuiString& text) {
  // Setting text equal to the current text returns early, with no repaint.
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
}

// ---------------------------------------------------------------------------
// position and size

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // An inverted rectangle collapses to zero size rather than going negative. For example, left 10
  // and right 4 become left 10 and right 10, a width of 0.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // The old place is repainted only when the rectangle really changes. The new place is repainted
  // afterwards either way, so both the uncovered and the covered areas get drawn.
  if (bNeedInvalidate && rc != m_rcItem) Invalidate();  // the old place
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();  // the new place
}

void CControlUI::SetPadding(const RECT& rc) {
  // Geometry setters ask the parent for a new layout, because the parent's layout is what turns
  // these rules into a position.
  m_rcPadding = rc;
  NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE xy) {
  m_cXY = xy;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
  // A negative width is ignored, and so is an unchanged one; an unchanged width causes no layout
  // pass.
  if (cx < 0 || cx == m_cxyFixed.cx) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || cy == m_cxyFixed.cy) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
  // The minimum and maximum setters reject only negative values. They neither skip equal values
  // nor check that the minimum stays below the maximum.
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

// The available size is ignored: the fixed size is the request, and a 0 in either direction asks
// the parent to stretch that side.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

// ---------------------------------------------------------------------------
// state

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // Both flags count here. A control that is hidden by its parent (m_bInternVisible false) changes
  // nothing on screen when its own flag toggles, so no layout pass is requested then.
  bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  // Hiding a control that holds the focus clears the manager's focus, so keys never go to an
  // invisible control.
  if (!bVisible && m_pManager && IsFocused()) m_pManager->SetFocus(nullptr);
  if (IsVisible() != wasVisible) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool bVisible) {
  // There is no early return and no parent update here; only the flag and the focus follow.
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && IsFocused()) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  Invalidate();
}

// The result is false when no manager is attached.
bool CControlUI::IsFocused() const { return m_pManager && m_pManager->GetFocus() == this; }

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}

// ---------------------------------------------------------------------------
// looks

void CControlUI::SetBkColor(DWORD color) {
  m_dwBackColor = color;
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD color) {
  m_dwBorderColor = color;
  Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD color) {
  m_dwFocusBorderColor = color;
  Invalidate();
}

void CControlUI::SetBorderSize(int size) {
  // A negative size becomes 0, which means no border.
  m_nBorderSize = size < 0 ? 0 : size;
  Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
  m_cxyBorderRound = round;
  Invalidate();
}

void CControlUI::SetBkImage(const CDuiString& image) {
  m_sBkImage = image;
  Invalidate();
}

void CControlUI::AddCustomAttribute(const CDuiString& name, const CDuiString& value) {
  m_mCustomAttributes[name] = value;
}

CDuiString CControlUI::GetCustomAttribute(const CDuiString& name) const {
  auto it = m_mCustomAttributes.find(name);
  // A missing attribute and an attribute with an empty value both give an empty string here;
  // HasCustomAttribute tells them apart.
  return it == m_mCustomAttributes.end() ? CDuiString() : it->second;
}

// The result is true only when an entry was actually erased.
bool CControlUI::RemoveCustomAttribute(const CDuiString& name) { return m_mCustomAttributes.erase(name) != 0; }

// ---------------------------------------------------------------------------
// attributes

namespace {

// LogBadValue returns void so that SetAttribute can write `return LogBadValue(...)` and leave the
// old value untouched in one step.
void LogBadValue(const std::string& cls, const std::string& name, const std::string& value) {
  UI_LOG("bad value for attribute " << name << "=\"" << value << "\" of " << cls << ", ignored");
}

}  // namespace

void CControlUI::SetAttribute(const std::string& name, const std::string& value) {
  // The class name is converted once here, for the log lines only.
  const std::string cls = CDuiString(GetClass()).ToUtf8();
  RECT rc;
  SIZE sz;
  DWORD color;
  int n;
  bool b;
  if (name == "name") {
    SetName(CDuiString::FromUtf8(value));
  } else if (name == "text") {
    SetText(CDuiString::FromUtf8(value));
  } else if (name == "tooltip") {
    SetToolTip(CDuiString::FromUtf8(value));
  } else if (name == "userdata") {
    SetUserData(CDuiString::FromUtf8(value));
  } else if (name == "pos") {
    // "pos" sets the fixed position and the fixed size together. A rectangle with left 10, top 20,
    // right 110 and bottom 50 gives an offset of (10,20) and a fixed size of 100 by 30.
    if (!uilib::ParseRect(value, &rc)) return LogBadValue(cls, name, value);
    m_cXY = SIZE{rc.left, rc.top};
    m_cxyFixed = SIZE{RectWidth(rc), RectHeight(rc)};
    NeedParentUpdate();
  } else if (name == "padding") {
    if (!uilib::ParseRect(value, &rc)) return LogBadValue(cls, name, value);
    SetPadding(rc);
  } else if (name == "width") {
    // A negative number is logged here as bad, whereas the setter itself would drop it silently.
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetFixedWidth(n);
  } else if (name == "height") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetFixedHeight(n);
  } else if (name == "minwidth") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetMinWidth(n);
  } else if (name == "maxwidth") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetMaxWidth(n);
  } else if (name == "minheight") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetMinHeight(n);
  } else if (name == "maxheight") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetMaxHeight(n);
  } else if (name == "bkcolor") {
    if (!uilib::ParseColor(value, &color)) return LogBadValue(cls, name, value);
    SetBkColor(color);
  } else if (name == "bordercolor") {
    if (!uilib::ParseColor(value, &color)) return LogBadValue(cls, name, value);
    SetBorderColor(color);
  } else if (name == "focusbordercolor") {
    if (!uilib::ParseColor(value, &color)) return LogBadValue(cls, name, value);
    SetFocusBorderColor(color);
  } else if (name == "bordersize") {
    if (!uilib::ParseInt(value, &n) || n < 0) return LogBadValue(cls, name, value);
    SetBorderSize(n);
  } else if (name == "borderround") {
    if (!uilib::ParseSize(value, &sz)) return LogBadValue(cls, name, value);
    SetBorderRound(sz);
  } else if (name == "bkimage") {
    SetBkImage(CDuiString::FromUtf8(value));
  } else if (name == "visible") {
    if (!uilib::ParseBool(value, &b)) return LogBadValue(cls, name, value);
    SetVisible(b);
  } else if (name == "enabled") {
    if (!uilib::ParseBool(value, &b)) return LogBadValue(cls, name, value);
    SetEnabled(b);
  } else if (name == "mouse") {
    if (!uilib::ParseBool(value, &b)) return LogBadValue(cls, name, value);
    SetMouseEnabled(b);
  } else if (name == "keyboard") {
    if (!uilib::ParseBool(value, &b)) return LogBadValue(cls, name, value);
    SetKeyboardEnabled(b);
  } else if (name == "float") {
    if (!uilib::ParseBool(value, &b)) return LogBadValue(cls, name, value);
    SetFloat(b);
  } else if (name == "cursor" || name == "virtualwnd" || name == "showhtml") {
    // accepted for layout compatibility; nothing here depends on them
  } else {
    // Unknown names are logged together with the control's own name, so the offending element can
    // be found in the layout.
    UI_LOG("unknown attribute " << name << "=\"" << value << "\" on " << cls << " \"" << m_sName.ToUtf8()
                                << "\", ignored");
  }
}

void CControlUI::ApplyAttributeList(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> attrs;
  // The list is parsed as a whole before anything is set: a malformed list applies nothing.
  // Otherwise the attributes are set in order, so a later duplicate wins.
  if (!uilib::ParseAttributeList(list, &attrs)) {
    UI_LOG("malformed attribute list: " << list);
    return;
  }
  for (const auto& [name, value] : attrs) SetAttribute(name, value);
}

// ---------------------------------------------------------------------------
// searching, invalidation, layout

CControlUI* CControlUI::FindControlAt(POINT pt) {
  // This is the leaf case of hit testing: a hidden or mouse-disabled control is never hit.
  if (!IsVisible() || !m_bMouseEnabled) return nullptr;
  return PtInRect(m_rcItem, pt) ? this : nullptr;
}

void CControlUI::Invalidate() {
  // Nothing is queued without a manager or while the control is hidden. Only the item rectangle is
  // marked dirty.
  if (!m_pManager || !IsVisible()) return;
  RECT rc = m_rcItem;
  // a border drawn outside by rounding needs no extra room: borders are inside
  m_pManager->Invalidate(rc);
}

void CControlUI::NeedUpdate() {
  // The control marks itself and asks the manager for a layout pass; the flag is cleared again by
  // SetPos.
  m_bUpdateNeeded = true;
  if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate() {
  // The root has no parent, so it marks itself instead.
  if (m_pParent) {
    m_pParent->NeedUpdate();
  } else {
    NeedUpdate();
  }
}

// ---------------------------------------------------------------------------
// events and painting

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      // A repaint on focus change lets PaintBorder switch between the focus border colour and the
      // normal one.
      Invalidate();
      return;
    case UIEVENT_SCROLLWHEEL:
    case UIEVENT_KEYDOWN:
      // not used here: a scrolling container above may want it
      if (m_pParent) m_pParent->DoEvent(event);
      return;
    default:
      return;
  }
}

bool CControlUI::DrawImage(cairo_t* cr, const CDuiString& image, const RECT& rc) {
  // The manager may be null here; the render engine receives it as it is.
  return CRenderEngine::DrawImageString(m_pManager, cr, rc, image);
}

void CControlUI::DoPaint(cairo_t* cr, const RECT& rcPaint) {
  RECT clip;
  // The whole paint is skipped when the item misses the dirty area. The intersection is not used
  // as a clip, so the painters below still draw over the full item.
  if (!IntersectRect(&clip, rcPaint, m_rcItem)) return;
  // The border is painted last so that it lies on top of the background, the images and the text.
  PaintBkColor(cr);
  PaintBkImage(cr);
  PaintStatusImage(cr);
  PaintText(cr);
  PaintBorder(cr);
}

void CControlUI::PaintBkColor(cairo_t* cr) { CRenderEngine::DrawColor(cr, m_rcItem, m_dwBackColor, m_cxyBorderRound); }

void CControlUI::PaintBkImage(cairo_t* cr) {
  if (!m_sBkImage.IsEmpty()) DrawImage(cr, m_sBkImage, m_rcItem);
}

// This hook is empty in the base; subclasses draw their state images and text through these two.
void CControlUI::PaintStatusImage(cairo_t*) {}

void CControlUI::PaintText(cairo_t*) {}

void CControlUI::PaintBorder(cairo_t* cr) {
  // The focus colour is used only while focused and when it is non-zero; 0 leaves the normal
  // border colour in place.
  DWORD color = (IsFocused() && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
  CRenderEngine::DrawBorder(cr, m_rcItem, m_nBorderSize, color, m_cxyBorderRound);
}
