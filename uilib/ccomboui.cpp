// CComboUI: items, selection, the drop-down list overlay and painting.
#include "uilib/ccomboui.h"

#include <algorithm>
#include <cwchar>

#include "uilib/clistlabelelementui.h"
#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// Gives the combo a white background and a one-pixel light grey border; the drop-down list's own
// colours come from the item colour fields instead.
CComboUI::CComboUI() {
  m_dwBackColor = 0xFFFFFFFF;
  m_dwBorderColor = 0xFFD9D9D9;
  m_nBorderSize = 1;
}

CComboUI::~CComboUI() {
  // The paint manager may still hold this combo as its overlay if it is destroyed while open, so
  // the destructor clears it to stop the manager from keeping a pointer to a destroyed control.
  if (m_pManager && m_pManager->GetOverlay() == this) m_pManager->SetOverlay(nullptr);
}

LPCTSTR CComboUI::GetClass() const { return L"Combo"; }

void* CComboUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Combo") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

// Null when the index is out of range or the item does not answer to "ListLabelElement"; the
// callers skip such items.
CListLabelElementUI* CComboUI::Element(int iIndex) const {
  CControlUI* item = GetItemAt(iIndex);
  return item ? static_cast<CListLabelElementUI*>(item->GetInterface(L"ListLabelElement")) : nullptr;
}

// Keeps each element's index, owner and selected flag in step with its position and m_iCurSel, so
// it must run after any insertion, removal or change of selection.
void CComboUI::Reindex() {
  for (int i = 0; i < GetCount(); ++i) {
    if (CListLabelElementUI* element = Element(i)) {
      element->SetIndex(i);
      element->SetOwner(this);
      element->SetSelected(i == m_iCurSel);
    }
  }
}

// ---------------------------------------------------------------------------
// items and selection

bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
  // The element's own selected flag has to be read before Reindex runs, because Reindex overwrites
  // it with i == m_iCurSel.
  bool preselected = false;
  if (auto* element = pControl ? static_cast<CListLabelElementUI*>(pControl->GetInterface(L"ListLabelElement")) : nullptr) {
    preselected = element->IsSelected();
  }
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  // The base class moves an out-of-range iIndex to the end, so the actual position is looked up
  // rather than taken from iIndex.
  int index = GetItemIndex(pControl);
  // An insertion at or before the selection pushes it down by one; for example, with item 2
  // selected, inserting at 1 makes the selection 3.
  if (m_iCurSel >= 0 && index <= m_iCurSel) ++m_iCurSel;
  // A preselected item becomes the selection only if nothing is selected yet, so with several
  // preselected items only the first one added wins.
  if (preselected && m_iCurSel < 0) {
    m_iCurSel = index;
    m_sText = pControl->GetText();
  }
  Reindex();
  if (m_bDropped) LayoutDropList();
  return true;
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (!GetItemAt(iIndex)) return false;
  if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
  // Removing the selected item leaves no selection, but m_sText keeps its old text; removing an
  // earlier item shifts the selection up by one.
  if (iIndex == m_iCurSel) {
    m_iCurSel = -1;
  } else if (iIndex < m_iCurSel) {
    --m_iCurSel;
  }
  // The hot index may now point at a different item, so it is dropped until the mouse or keys set
  // it again.
  m_iHotItem = -1;
  Reindex();
  if (m_bDropped) {
    // An open list that has become empty is closed rather than left as an empty overlay.
    if (GetCount() == 0) {
      CloseDropDown();
    } else {
      LayoutDropList();
    }
  }
  return true;
}

void CComboUI::RemoveAll() {
  // The list is closed before the items go, so the overlay never shows a list without items.
  CloseDropDown();
  m_iCurSel = -1;
  m_iHotItem = -1;
  CContainerUI::RemoveAll();
}

bool CComboUI::SelectItem(int iIndex, bool bTriggerEvent) {
  // -1 is accepted and means no selection; anything below -1 or at or past the count is logged and
  // refused.
  if (iIndex < -1 || iIndex >= GetCount()) {
    UI_LOG("combo \"" << m_sName.ToUtf8() << "\" has no item " << iIndex);
    return false;
  }
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  // With -1 the text is left as it was, as the header promises.
  if (m_iCurSel >= 0) m_sText = GetItemAt(m_iCurSel)->GetText();
  Reindex();
  Invalidate();
  if (bTriggerEvent && m_pManager) {
    // The notification carries the new index in wParam and the previous one in lParam, and is sent
    // only when the selection actually changed.
    m_pManager->SendNotify(this, L"itemselect", static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
  }
  return true;
}

void CComboUI::SetText(const CDuiString& text) {
  if (m_sText == text) return;
  m_sText = text;
  Invalidate();
}

// ---------------------------------------------------------------------------
// the drop-down list

int CComboUI::GetItemHeight(int iIndex) const {
  CControlUI* item = GetItemAt(iIndex);
  if (!item) return 0;
  // An item's own fixed height wins over the combo's itemheight, so the rows can differ in height.
  return item->GetFixedHeight() > 0 ? item->GetFixedHeight() : m_iItemHeight;
}

void CComboUI::LayoutDropList() {
  if (!m_pManager) return;
  SIZE client = m_pManager->GetClientSize();
  int content = 0;
  for (int i = 0; i < GetCount(); ++i) {
    // Hidden items take no room and get no position in the list.
    if (GetItemAt(i)->IsOwnVisible()) content += GetItemHeight(i);
  }
  m_iDropContent = content;
  // The list is as tall as its content, up to dropboxsize's height (240 by default), plus two
  // pixels for the border; for example, 5 rows of 30 give 152, and 10 rows give 242, leaving 60
  // pixels to scroll.
  int maxHeight = m_szDropBox.cy > 0 ? m_szDropBox.cy : 240;
  int height = std::min(content, maxHeight) + 2;  // one-pixel border above and below
  // A zero width in dropboxsize means the list is as wide as the combo.
  int width = m_szDropBox.cx > 0 ? m_szDropBox.cx : GetWidth();
  RECT r{m_rcItem.left, m_rcItem.bottom, m_rcItem.left + width, m_rcItem.bottom + height};
  // The list flips above the combo only if it does not fit below and there is room above;
  // otherwise it stays below, even past the window's bottom.
  if (r.bottom > client.cy && m_rcItem.top - height >= 0) {
    r = RECT{m_rcItem.left, m_rcItem.top - height, m_rcItem.left + width, m_rcItem.top};  // no room below: above
  }
  // A list wider than the room to its right lines up with the combo's right
  // edge (a narrow combo at the end of an edit); against the window's edge
  // only when even that does not fit. It never touches the window's border.
  if (r.right > client.cx - 1) {
    // For example, with a client width of 800, a combo spanning 700 to 780 and a list 200 wide,
    // the list ends at 780 and starts at 580.
    int right = (m_rcItem.right - width >= 0) ? m_rcItem.right : client.cx - 1;
    OffsetRect(&r, right - r.right, 0);
  }
  // If the list is still past the left edge after that, it is pushed right to start at 0.
  if (r.left < 0) OffsetRect(&r, -r.left, 0);
  m_rcDrop = r;
  int visible = height - 2;
  // The scroll offset is clamped to 0 through content minus the visible height, so a list that
  // fits cannot scroll.
  m_iDropScroll = std::clamp(m_iDropScroll, 0, std::max(0, content - visible));
  // Rows are placed from the top border downward, shifted up by the scroll offset, so rows
  // scrolled out of view get positions outside m_rcDrop.
  int y = r.top + 1 - m_iDropScroll;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (!item->IsOwnVisible()) continue;
    int h = GetItemHeight(i);
    // Each row spans the list's width less the one-pixel border on each side.
    item->SetPos(RECT{r.left + 1, y, r.right - 1, y + h}, false);
    y += h;
  }
  if (m_pManager) m_pManager->Invalidate(m_rcDrop);
}

void CComboUI::EnsureItemVisible(int iIndex) {
  // Does nothing while closed or for -1, which is what DropDown passes when nothing is selected.
  if (!m_bDropped || !GetItemAt(iIndex)) return;
  int top = 0;
  // The item's offset from the top of the content counts only visible items, matching the way
  // LayoutDropList stacks them.
  for (int i = 0; i < iIndex; ++i) {
    if (GetItemAt(i)->IsOwnVisible()) top += GetItemHeight(i);
  }
  int h = GetItemHeight(iIndex);
  int visible = RectHeight(m_rcDrop) - 2;
  // Scrolls as little as needed; for example, with rows of 30, 240 visible pixels and a scroll of
  // 0, item 9 (top 270, bottom 300) sets the scroll to 60.
  if (top < m_iDropScroll) {
    m_iDropScroll = top;
  } else if (top + h > m_iDropScroll + visible) {
    m_iDropScroll = top + h - visible;
  }
  LayoutDropList();
}

bool CComboUI::DropDown() {
  if (m_bDropped) return true;
  // The list will not open without a manager, while disabled or hidden, or with no items.
  if (!m_pManager || !IsEnabled() || !IsVisible() || GetCount() == 0) return false;
  m_bDropped = true;
  // The keyboard highlight starts on the selected item, so the arrow keys move on from it.
  m_iHotItem = m_iCurSel;
  m_iPressedItem = -1;
  m_iDropScroll = 0;
  LayoutDropList();
  // The list is laid out first so that m_rcDrop is known, then scrolled to bring the selected item
  // into view.
  EnsureItemVisible(m_iCurSel);
  // Registering as the overlay hands the manager the list's painting and input until
  // CloseDropDown.
  m_pManager->SetOverlay(this);
  Invalidate();
  m_pManager->SendNotify(this, L"dropdown");
  return true;
}

void CComboUI::CloseDropDown() {
  if (!m_bDropped) return;
  m_bDropped = false;
  m_iPressedItem = -1;
  if (m_pManager) {
    // The old list area is invalidated before m_rcDrop is cleared, because once it is cleared the
    // area is no longer known.
    m_pManager->Invalidate(m_rcDrop);
    // The overlay is cleared only if it is still this combo, so another control's overlay is left
    // alone.
    if (m_pManager->GetOverlay() == this) m_pManager->SetOverlay(nullptr);
  }
  m_rcDrop = RECT{};
  Invalidate();
}

void CComboUI::CloseOverlay() { CloseDropDown(); }

int CComboUI::ItemAt(POINT pt) const {
  // The one-pixel border is excluded, and so are rows scrolled outside the inner area, even though
  // they still have positions.
  RECT inner{m_rcDrop.left + 1, m_rcDrop.top + 1, m_rcDrop.right - 1, m_rcDrop.bottom - 1};
  if (!PtInRect(inner, pt)) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* item = GetItemAt(i);
    if (item->IsOwnVisible() && PtInRect(item->GetPos(), pt)) return i;
  }
  return -1;
}

void CComboUI::Choose(int iIndex, bool byKeyboard) {
  CControlUI* item = GetItemAt(iIndex);
  // The list closes first, then the item is announced, then the selection changes with an
  // "itemselect" notification; an invalid index only closes the list.
  CloseDropDown();
  if (!item) return;
  if (m_pManager) m_pManager->SendNotify(item, byKeyboard ? L"itemactivate" : L"itemclick");
  SelectItem(iIndex, true);
}

bool CComboUI::OverlayEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_MOUSEMOVE: {
      // The hot row follows the mouse, and the list is repainted only when it changes.
      int hot = ItemAt(event.ptMouse);
      if (hot != m_iHotItem) {
        m_iHotItem = hot;
        if (m_pManager) m_pManager->Invalidate(m_rcDrop);
      }
      return true;
    }
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // Only the row under the press is remembered; choosing waits for the release.
      m_iPressedItem = ItemAt(event.ptMouse);
      return true;
    case UIEVENT_BUTTONUP: {
      int index = ItemAt(event.ptMouse);
      // A press on one row and release on another, or outside the list, chooses nothing.
      bool chosen = index >= 0 && index == m_iPressedItem;
      m_iPressedItem = -1;
      if (chosen) Choose(index, false);
      return true;
    }
    case UIEVENT_SCROLLWHEEL: {
      // WHEEL_DELTA is the standard 120 per notch, so a delta of 240 gives 2 notches; a smaller
      // delta still counts as one notch in its direction.
      int notches = static_cast<short>(event.wParam) / WHEEL_DELTA;
      if (notches == 0) notches = static_cast<short>(event.wParam) > 0 ? 1 : -1;
      // A positive delta moves toward the top. Each notch scrolls by itemheight, not by the rows'
      // own heights, and LayoutDropList clamps the result.
      m_iDropScroll -= notches * m_iItemHeight;
      LayoutDropList();
      // The row under the pointer has changed after the scroll, so the hot item is recomputed.
      m_iHotItem = ItemAt(event.ptMouse);
      return true;
    }
    case UIEVENT_KEYDOWN:
      switch (event.chKey) {
        case VK_UP:
        case VK_DOWN: {
          // With no hot row the move starts from the selection; with neither, Down gives 0 (from
          // -1) and Up is clamped to 0.
          int next = m_iHotItem < 0 ? m_iCurSel : m_iHotItem;
          next += event.chKey == VK_UP ? -1 : 1;
          // The count is above zero here, because the list opens only with items and closes when
          // the last one is removed.
          next = std::clamp(next, 0, GetCount() - 1);
          m_iHotItem = next;
          EnsureItemVisible(next);
          return true;
        }
        case VK_RETURN:
          if (m_iHotItem >= 0) {
            // Enter chooses the highlighted row, which sends "itemactivate" instead of
            // "itemclick".
            Choose(m_iHotItem, true);
          } else {
            CloseDropDown();
          }
          return true;
        case VK_ESCAPE:
        case VK_TAB:
          CloseDropDown();
          return true;
        default:
          // Every other key is consumed while the list is open, so it does not reach the rest of
          // the window.
          return true;
      }
    default:
      // Returning false leaves other event types to the manager's usual handling.
      return false;
  }
}

void CComboUI::PaintOverlay(cairo_t* cr) {
  if (!m_bDropped || IsRectEmpty(m_rcDrop)) return;
  // The whole list is filled with the item background first, so the area below the last row
  // matches the rows.
  CRenderEngine::DrawColor(cr, m_rcDrop, m_dwItemBkColor);
  RECT inner{m_rcDrop.left + 1, m_rcDrop.top + 1, m_rcDrop.right - 1, m_rcDrop.bottom - 1};
  cairo_save(cr);
  cairo_rectangle(cr, inner.left, inner.top, RectWidth(inner), RectHeight(inner));
  cairo_clip(cr);
  for (int i = 0; i < GetCount(); ++i) {
    CListLabelElementUI* element = Element(i);
    if (!element || !element->IsOwnVisible()) continue;
    RECT dummy;
    if (!IntersectRect(&dummy, inner, element->GetPos())) continue;
    // A zero selected or hot text colour keeps the normal item text colour. The hot colours are
    // applied after the selected ones, so the hot row wins when they are the same.
    DWORD bk = m_dwItemBkColor;
    DWORD text = m_dwItemTextColor;
    if (i == m_iCurSel) {
      bk = m_dwItemSelectedBkColor;
      if (m_dwItemSelectedTextColor) text = m_dwItemSelectedTextColor;
    }
    if (i == m_iHotItem) {
      bk = m_dwItemHotBkColor;
      if (m_dwItemHotTextColor) text = m_dwItemHotTextColor;
    }
    // A disabled element is drawn with the combo's disabled text colour, whatever its state.
    element->DrawItem(cr, bk, element->IsEnabled() ? text : m_dwDisabledTextColor, m_iItemFont, m_rcItemTextPadding);
  }
  cairo_restore(cr);
  int visible = RectHeight(inner);
  // A scroll thumb is drawn only when the content is taller than the visible area.
  if (m_iDropContent > visible && visible > 0) {
    // The thumb's height is in proportion to the visible part, at least 16; for example, 240
    // visible of 480 gives 120, and at a scroll of 240 its top is (240 − 120) × 240 / 240 = 120.
    int thumb = std::max(16, visible * visible / m_iDropContent);
    int top = (visible - thumb) * m_iDropScroll / std::max(1, m_iDropContent - visible);
    CRenderEngine::DrawColor(cr, RECT{inner.right - 5, inner.top + top, inner.right - 1, inner.top + top + thumb},
                             0xFFC1C1C1, SIZE{4, 4});
  }
  // The border is drawn last so that rows never paint over it.
  CRenderEngine::DrawBorder(cr, m_rcDrop, 1, 0xFFD9D9D9);
}

// ---------------------------------------------------------------------------
// the closed combo

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // the items are laid out in the drop-down list, not in the combo
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Calling CControlUI::SetPos rather than the container's version skips laying out the children
  // inside the combo's own rectangle. An open list is laid out again so that it follows the combo
  // when it moves.
  if (m_bDropped) LayoutDropList();
}

// Using the plain control hit test keeps the items, whose positions lie in the list, from being
// hit through the closed combo, so clicks always reach the combo.
CControlUI* CComboUI::FindControlAt(POINT pt) { return CControlUI::FindControlAt(pt); }

void CComboUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  // The list is closed after the base class has disabled the control; DropDown refuses while the
  // combo is disabled.
  if (!bEnable) CloseDropDown();
}

void CComboUI::SetVisible(bool bVisible) {
  // The list is closed before the combo is hidden, so it never stays open for an invisible combo.
  if (!bVisible) CloseDropDown();
  CContainerUI::SetVisible(bVisible);
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A click toggles the list: it opens it, or closes it without choosing anything.
      if (IsEnabled()) {
        if (m_bDropped) {
          CloseDropDown();
        } else {
          DropDown();
        }
      }
      return;
    case UIEVENT_MOUSEENTER:
      m_bHot = true;
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      m_bHot = false;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (!IsEnabled()) return;
      // Without Alt, Up and Down change the selection in place and notify, without opening the
      // list, and stop at the first and last items.
      if (event.chKey == VK_UP && m_iCurSel > 0) {
        SelectItem(m_iCurSel - 1, true);
        return;
      }
      if (event.chKey == VK_DOWN && (event.wKeyState & MK_ALT) == 0 && m_iCurSel + 1 < GetCount()) {
        SelectItem(m_iCurSel + 1, true);
        return;
      }
      // F4, Space and Alt+Down open the list; other keys go on to CControlUI::DoEvent.
      if (event.chKey == VK_F4 || event.chKey == VK_SPACE || (event.chKey == VK_DOWN && (event.wKeyState & MK_ALT))) {
        DropDown();
        return;
      }
      break;
    case UIEVENT_SCROLLWHEEL:
      break;  // scrolls what holds the combo
    case UIEVENT_KILLFOCUS:
      // The border colour depends on focus, so the combo is repainted to drop the accent.
      Invalidate();
      return;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

void CComboUI::SetAttribute(const std::string& name, const std::string& value) {
  DWORD color;
  RECT rc;
  SIZE sz;
  int n;
  auto colorInto = [&](DWORD* target) {
    // A colour that fails to parse leaves the field unchanged and is logged; the other attributes
    // are ignored without a log when they fail to parse.
    if (uilib::ParseColor(value, &color)) {
      *target = color;
      Invalidate();
    } else {
      UI_LOG("bad " << name << " \"" << value << "\" on combo \"" << m_sName.ToUtf8() << "\"");
    }
  };
  if (name == "dropboxsize") {
    if (uilib::ParseSize(value, &sz)) m_szDropBox = sz;
  } else if (name == "itemheight") {
    // An itemheight of zero or less is refused, so rows without their own fixed height always have
    // a positive height.
    if (uilib::ParseInt(value, &n) && n > 0) m_iItemHeight = n;
  } else if (name == "itemfont") {
    if (uilib::ParseInt(value, &n)) m_iItemFont = n;
  } else if (name == "itemtextpadding") {
    if (uilib::ParseRect(value, &rc)) m_rcItemTextPadding = rc;
  } else if (name == "itemtextcolor") {
    colorInto(&m_dwItemTextColor);
  } else if (name == "itembkcolor") {
    colorInto(&m_dwItemBkColor);
  } else if (name == "itemhotbkcolor") {
    colorInto(&m_dwItemHotBkColor);
  } else if (name == "itemhottextcolor") {
    colorInto(&m_dwItemHotTextColor);
  } else if (name == "itemselectedbkcolor") {
    colorInto(&m_dwItemSelectedBkColor);
  } else if (name == "itemselectedtextcolor") {
    colorInto(&m_dwItemSelectedTextColor);
  } else if (name == "arrowcolor") {
    colorInto(&m_dwArrowColor);
  } else if (name == "textcolor") {
    colorInto(&m_dwTextColor);
  } else if (name == "disabledtextcolor") {
    colorInto(&m_dwDisabledTextColor);
  } else if (name == "font") {
    if (uilib::ParseInt(value, &n)) m_iFont = n;
  } else if (name == "textpadding") {
    if (uilib::ParseRect(value, &rc)) m_rcTextPadding = rc;
  } else if (name == "normalimage") {
    m_sNormalImage = CDuiString::FromUtf8(value);
  } else if (name == "hotimage") {
    m_sHotImage = CDuiString::FromUtf8(value);
  } else if (name == "pushedimage") {
    m_sPushedImage = CDuiString::FromUtf8(value);
  } else if (name == "disabledimage") {
    m_sDisabledImage = CDuiString::FromUtf8(value);
  } else if (name == "itemalign" || name == "itemshowhtml" || name == "itemendellipsis") {
    // accepted for layout compatibility
  } else {
    // Anything the combo does not know, such as inset or bkcolor, falls through to the container.
    CContainerUI::SetAttribute(name, value);
  }
}

namespace {
constexpr int kArrowWidth = 24;    // the drawn arrow sits 12 px from the right end
constexpr int kMinTextWidth = 24;  // narrower, even an ellipsis says nothing
}  // namespace

void CComboUI::DoPaint(cairo_t* cr, const RECT& rcPaint) {
  RECT clip;
  if (!IntersectRect(&clip, rcPaint, m_rcItem)) return;
  PaintBkColor(cr);
  PaintBkImage(cr);
  // The disabled image comes first, then the pushed image while the list is open, then the hot
  // image; a state whose image is empty falls back to the normal image.
  const CDuiString* image = &m_sNormalImage;
  if (!IsEnabled() && !m_sDisabledImage.IsEmpty()) {
    image = &m_sDisabledImage;
  } else if (m_bDropped && !m_sPushedImage.IsEmpty()) {
    image = &m_sPushedImage;
  } else if (m_bHot && !m_sHotImage.IsEmpty()) {
    image = &m_sHotImage;
  }
  // The arrow and the text limit below apply whenever there is no image to draw or DrawImage
  // reports that it failed.
  bool hasImage = !image->IsEmpty() && DrawImage(cr, *image, m_rcItem);
  RECT textRc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // the drawn arrow keeps its end free of text; a combo too narrow for more
  // than the arrow shows no text at all (an edit beside it shows the choice)
  if (!hasImage) textRc.right = std::min(textRc.right, m_rcItem.right - kArrowWidth);
  // For example, a combo 40 wide with the default padding of 8 and 24 leaves 8 pixels for the
  // text, which is under kMinTextWidth, so no text is drawn.
  if (!m_sText.IsEmpty() && RectWidth(textRc) >= kMinTextWidth && !IsRectEmpty(textRc)) {
    UINT style = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS;
    PangoLayout* layout = m_textLayout.Get(m_pManager, m_sText.Str(), m_iFont, RectWidth(textRc), style);
    CRenderEngine::DrawText(cr, layout, textRc, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor, style);
  }
  if (!hasImage) {
    // a small down-pointing triangle at the right end
    double cx = m_rcItem.right - 12;
    // The triangle is 8 pixels wide and 5 high, centred 12 pixels from the right edge, and drawn
    // in the disabled text colour while disabled.
    double cy = (m_rcItem.top + m_rcItem.bottom) / 2.0;
    cairo_save(cr);
    CRenderEngine::SetSourceColor(cr, IsEnabled() ? m_dwArrowColor : m_dwDisabledTextColor);
    cairo_move_to(cr, cx - 4, cy - 2);
    cairo_line_to(cr, cx + 4, cy - 2);
    cairo_line_to(cr, cx, cy + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // The accent border marks a focused, open or hovered combo, but only while it is enabled.
  DWORD border = (IsFocused() || m_bDropped || m_bHot) && IsEnabled() ? 0xFFFF6A00 : m_dwBorderColor;
  CRenderEngine::DrawBorder(cr, m_rcItem, m_nBorderSize, border, m_cxyBorderRound);
}
