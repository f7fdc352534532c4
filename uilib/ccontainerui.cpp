// CContainerUI: items, searching, spacing, vertical scrolling, hit testing
// and painting of children.
#include "uilib/ccontainerui.h"

#include <algorithm>
#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

CContainerUI::CContainerUI() = default;

// m_items is emptied before the children are deleted, so it is already empty while each child is
// destroyed.
CContainerUI::~CContainerUI() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* item : items) delete item;
}

LPCTSTR CContainerUI::GetClass() const { return L"Container"; }

void* CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Container") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------
// items

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  // Any index outside 0 through count minus one, including -1, gives null rather than failing.
  if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
  return m_items[static_cast<std::size_t>(iIndex)];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int from = GetItemIndex(pControl);
  // iIndex counts positions after the item has been taken out; for example, moving A to 2 in A B C
  // gives B C A.
  if (from < 0 || iIndex < 0 || iIndex >= GetCount()) return false;
  m_items.erase(m_items.begin() + from);
  m_items.insert(m_items.begin() + iIndex, pControl);
  NeedUpdate();
  return true;
}

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  // A control can be an item only once, so adding it a second time is logged and refused.
  if (GetItemIndex(pControl) >= 0) {
    UI_LOG("control \"" << pControl->GetName().ToUtf8() << "\" is already an item of this container");
    return false;
  }
  // A negative or too-large index appends the item, so AddAt(p, -1) adds it at the end.
  if (iIndex < 0 || iIndex > GetCount()) iIndex = GetCount();
  m_items.insert(m_items.begin() + iIndex, pControl);
  if (m_pManager) {
    // With a manager the new item goes through InitControls; without one it only learns its
    // parent, and it is connected to a manager later through SetManager.
    m_pManager->InitControls(pControl, this);
  } else {
    pControl->SetManager(nullptr, this, false);
  }
  // The item takes on the container's visibility, so adding it to a hidden container hides it too.
  pControl->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  if (index < 0) return false;
  return RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* item = GetItemAt(iIndex);
  if (!item) return false;
  m_items.erase(m_items.begin() + iIndex);
  // The manager gets the item through ReapObjects before anything else happens to it.
  if (m_pManager) m_pManager->ReapObjects(item);
  if (!bDoNotDestroy) {
    if (m_pManager) {
      // With a manager, deletion is passed to AddDelayedCleanup instead of happening here, while
      // the container has no manager to defer to, so it deletes the item at once.
      m_pManager->AddDelayedCleanup(item);
    } else {
      delete item;
    }
  } else {
    // the caller owns it now, outside any window
    item->SetManager(nullptr, nullptr, false);
  }
  NeedUpdate();
  Invalidate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* item : items) {
    if (m_pManager) {
      m_pManager->ReapObjects(item);
      m_pManager->AddDelayedCleanup(item);
    } else {
      delete item;
    }
  }
  // With no items left, the scroll position and range go back to zero.
  m_szScrollPos = SIZE{};
  m_szScrollRange = SIZE{};
  NeedUpdate();
  Invalidate();
}

namespace {

// Searches depth-first in the tree-child order and returns the first match, so when names repeat
// the earlier branch wins.
CControlUI* FindByName(CControlUI* control, const CDuiString& name) {
  for (int i = 0; i < control->GetTreeChildCount(); ++i) {
    CControlUI* child = control->GetTreeChildAt(i);
    if (child->GetName() == name) return child;
    if (CControlUI* found = FindByName(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

CControlUI* CContainerUI::FindSubControl(const CDuiString& name) {
  // The container itself counts as a match before any of its children.
  if (m_sName == name) return this;
  return FindByName(this, name);
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // The children are given the manager before the container itself.
  for (CControlUI* item : m_items) item->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

void CContainerUI::SetVisible(bool bVisible) {
  // Setting the same visibility again does nothing, so the children are not touched.
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  // The children get IsVisible() and not bVisible, so a container that is hidden by its own parent
  // keeps its children hidden even when it is shown itself.
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* item : m_items) item->SetInternVisible(IsVisible());
}

// ---------------------------------------------------------------------------
// spacing and scrolling

void CContainerUI::SetInset(const RECT& rc) {
  m_rcInset = rc;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
  m_iChildPadding = padding;
  NeedUpdate();
}

void CContainerUI::EnableScrollBar(bool bEnableVertical) {
  if (m_bVScroll == bEnableVertical) return;
  m_bVScroll = bEnableVertical;
  // Turning scrolling off also puts the content back at the top.
  if (!m_bVScroll) m_szScrollPos = SIZE{};
  NeedUpdate();
}

void CContainerUI::SetScrollPos(SIZE szPos) {
  // Only vertical scrolling exists, so the horizontal part is forced to 0 and the vertical part is
  // clamped to the range; for example, 150 with a range of 100 becomes 100.
  szPos.cx = 0;
  szPos.cy = std::clamp(szPos.cy, 0, std::max(0, m_szScrollRange.cy));
  if (szPos == m_szScrollPos) return;
  m_szScrollPos = szPos;
  // If the container already has a position, the items are moved now; otherwise moving them waits
  // for the next layout.
  if (!IsRectEmpty(m_rcItem)) {
    SetPos(m_rcItem, false);  // move the items now
    Invalidate();
  } else {
    NeedUpdate();
  }
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{0, m_szScrollPos.cy - m_nScrollStep}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{0, m_szScrollPos.cy + m_nScrollStep}); }
// A page is the inner height, but at least 1, so paging always moves when the range allows it.
void CContainerUI::PageUp() { SetScrollPos(SIZE{0, m_szScrollPos.cy - std::max(1, RectHeight(GetInnerRect()))}); }
void CContainerUI::PageDown() { SetScrollPos(SIZE{0, m_szScrollPos.cy + std::max(1, RectHeight(GetInnerRect()))}); }

RECT CContainerUI::GetInnerRect() const {
  RECT rc{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
          m_rcItem.bottom - m_rcInset.bottom};
  // The scroll bar takes its width from the right of the inset area, and the result is never
  // allowed a negative width or height.
  if (m_bScrollBarShown) rc.right -= kScrollBarWidth;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

void CContainerUI::ProcessScrollBar(const RECT& inner, int required) {
  // The range is how far the content overflows the inner area, and 0 while the bar is hidden; for
  // example, 500 of content in 300 pixels gives 200.
  int range = m_bScrollBarShown ? std::max(0, required - RectHeight(inner)) : 0;
  m_szScrollRange = SIZE{0, range};
  m_szScrollPos.cx = 0;
  // A shrinking range pulls the current position back inside it.
  m_szScrollPos.cy = std::clamp(m_szScrollPos.cy, 0, range);
}

RECT CContainerUI::GetScrollBarRect() const {
  if (!m_bScrollBarShown) return RECT{};
  RECT inner = GetInnerRect();
  return RECT{inner.right, inner.top, inner.right + kScrollBarWidth, inner.bottom};
}

RECT CContainerUI::GetThumbRect() const {
  RECT bar = GetScrollBarRect();
  int track = RectHeight(bar);
  if (track <= 0) return RECT{};
  // The content height is the track plus the range, so the thumb's share of the track equals the
  // share of the content in view.
  int content = track + m_szScrollRange.cy;
  // For example, a track of 300 with a range of 200 gives a thumb of 90000 / 500 = 180 (at least
  // 20, never more than the track), and at position 100 its top is 120 × 100 / 200 = 60.
  int thumb = std::max(20, track * track / std::max(1, content));
  thumb = std::min(thumb, track);
  int top = m_szScrollRange.cy > 0 ? (track - thumb) * m_szScrollPos.cy / m_szScrollRange.cy : 0;
  // The thumb is inset one pixel on each side of the bar.
  return RECT{bar.left + 1, bar.top + top, bar.right - 1, bar.top + top + thumb};
}

void CContainerUI::SetFloatPos(CControlUI* pControl) {
  SIZE xy = pControl->GetFixedXY();
  SIZE sz = pControl->EstimateSize(SIZE{GetWidth(), GetHeight()});
  // The fixed XY is measured from the container's corner and not from the inset area. A size the
  // item does not give itself takes the rest of the container, from that offset to its right or
  // bottom edge.
  int w = sz.cx > 0 ? sz.cx : GetWidth() - xy.cx;
  int h = sz.cy > 0 ? sz.cy : GetHeight() - xy.cy;
  RECT rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + w, m_rcItem.top + xy.cy + h};
  pControl->SetPos(rc, false);
}

void CContainerUI::DistributeStretch(std::vector<int>* sizes, const std::vector<int>& mins,
                                     const std::vector<int>& maxs, int space) {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < sizes->size(); ++i) {
    // Entries below zero mark the stretchable items that still need a size; the others keep their
    // sizes.
    if ((*sizes)[i] < 0) open.push_back(i);
  }
  // Items whose minimum is above, or maximum below, the even share take
  // their limit; the others share what is left. Repeat until it settles.
  bool settled = false;
  while (!open.empty() && !settled) {
    settled = true;
    // A negative space gives a share of 0, so every item with a minimum above 0 is fixed at its
    // minimum.
    int share = std::max(0, space / static_cast<int>(open.size()));
    for (std::size_t k = 0; k < open.size(); ++k) {
      std::size_t i = open[k];
      int limit = -1;
      if (share < mins[i]) {
        limit = mins[i];
      } else if (share > maxs[i]) {
        limit = maxs[i];
      }
      if (limit >= 0) {
        (*sizes)[i] = limit;
        space -= limit;
        open.erase(open.begin() + static_cast<long>(k));
        settled = false;
        // After each item is fixed at a limit, the share is worked out again from what is left.
        // For example, with 300 among three items and a minimum of 150 on the second, it takes 150
        // and the other two share 150, 75 each.
        break;
      }
    }
  }
  if (open.empty()) return;
  int n = static_cast<int>(open.size());
  int share = std::max(0, space / n);
  // For example, 301 among three gives 100 each and 1 extra pixel, so the first item gets 101.
  int extra = space > 0 ? space - share * n : 0;  // leftover pixels go to the first ones
  for (std::size_t k = 0; k < open.size(); ++k) {
    std::size_t i = open[k];
    int size = share + (static_cast<int>(k) < extra ? 1 : 0);
    (*sizes)[i] = std::min(size, maxs[i]);
  }
}

void CContainerUI::ArrangeLinear(bool vertical) {
  m_bScrollBarShown = false;
  RECT inner = GetInnerRect();
  std::vector<CControlUI*> flow;
  for (CControlUI* item : m_items) {
    // Hidden and floating items are left out of the flow; the floats are placed after it by
    // SetFloatPos.
    if (item->IsVisible() && !item->IsFloat()) flow.push_back(item);
  }
  const std::size_t n = flow.size();
  std::vector<SIZE> estimate(n);
  std::vector<int> length(n);
  std::vector<int> mins(n);
  std::vector<int> maxs(n);
  std::vector<bool> stretch(n);
  // Returns the length the items need along the flow within `in`.
  auto measure = [&](const RECT& in) {
    SIZE available{RectWidth(in), RectHeight(in)};
    int fixed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      CControlUI* item = flow[i];
      estimate[i] = item->EstimateSize(available);
      const RECT& pad = item->GetPadding();
      mins[i] = vertical ? item->GetMinHeight() : item->GetMinWidth();
      // The maximum is raised to the minimum so that the clamp and the share test never see a
      // maximum below the minimum.
      maxs[i] = std::max(mins[i], vertical ? item->GetMaxHeight() : item->GetMaxWidth());
      fixed += vertical ? pad.top + pad.bottom : pad.left + pad.right;
      int want = vertical ? estimate[i].cy : estimate[i].cx;
      // An item that wants no length along the flow (0 or less) stretches to share what is left.
      stretch[i] = want <= 0;
      if (stretch[i]) {
        length[i] = -1;
      } else {
        length[i] = std::clamp(want, mins[i], maxs[i]);
        fixed += length[i];
      }
    }
    // The gaps between items count as fixed room, n − 1 of them.
    if (n > 1) fixed += m_iChildPadding * static_cast<int>(n - 1);
    DistributeStretch(&length, mins, maxs, (vertical ? RectHeight(in) : RectWidth(in)) - fixed);
    int total = fixed;
    for (std::size_t i = 0; i < n; ++i) {
      if (stretch[i]) total += length[i];
    }
    return total;
  };
  int required = measure(inner);
  // Only vertical flows can scroll. Once the bar is shown, the inner area is narrower, so the
  // items are measured again, because their estimates may depend on the width.
  if (vertical && m_bVScroll && required > RectHeight(inner)) {
    m_bScrollBarShown = true;
    inner = GetInnerRect();
    required = measure(inner);
  }
  ProcessScrollBar(inner, required);
  // Vertical items start above the inner top by the scroll position, so items scrolled past are
  // placed above the visible area.
  int pos = vertical ? inner.top - m_szScrollPos.cy : inner.left;
  for (std::size_t i = 0; i < n; ++i) {
    CControlUI* item = flow[i];
    const RECT& pad = item->GetPadding();
    RECT rc;
    if (vertical) {
      pos += pad.top;
      int cross = estimate[i].cx > 0 ? estimate[i].cx : RectWidth(inner) - pad.left - pad.right;
      // Across the flow, an item without its own size fills the inner area less its padding, kept
      // within its min and max limits, and is aligned to the start.
      cross = std::clamp(cross, item->GetMinWidth(), std::max(item->GetMinWidth(), item->GetMaxWidth()));
      rc = RECT{inner.left + pad.left, pos, inner.left + pad.left + cross, pos + length[i]};
      pos += length[i] + pad.bottom + m_iChildPadding;
    } else {
      pos += pad.left;
      int cross = estimate[i].cy > 0 ? estimate[i].cy : RectHeight(inner) - pad.top - pad.bottom;
      cross = std::clamp(cross, item->GetMinHeight(), std::max(item->GetMinHeight(), item->GetMaxHeight()));
      rc = RECT{pos, inner.top + pad.top, pos + length[i], inner.top + pad.top + cross};
      pos += length[i] + pad.right + m_iChildPadding;
    }
    item->SetPos(rc, false);
  }
  for (CControlUI* item : m_items) {
    if (item->IsVisible() && item->IsFloat()) SetFloatPos(item);
  }
}

// ---------------------------------------------------------------------------
// layout, attributes, hit test, events, painting

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // This plain layout never shows a scroll bar: each visible, non-floating item is placed at the
  // inner area's top-left, and any size it does not give itself fills the inner area less its
  // padding, so the items lie on top of one another.
  m_bScrollBarShown = false;
  RECT inner = GetInnerRect();
  for (CControlUI* item : m_items) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    RECT pad = item->GetPadding();
    SIZE sz = item->EstimateSize(SIZE{RectWidth(inner), RectHeight(inner)});
    int w = sz.cx > 0 ? sz.cx : RectWidth(inner) - pad.left - pad.right;
    int h = sz.cy > 0 ? sz.cy : RectHeight(inner) - pad.top - pad.bottom;
    RECT r{inner.left + pad.left, inner.top + pad.top, inner.left + pad.left + w, inner.top + pad.top + h};
    item->SetPos(r, false);
  }
  // With the bar hidden, ProcessScrollBar sets the range and the position to 0.
  ProcessScrollBar(inner, 0);
}

void CContainerUI::SetAttribute(const std::string& name, const std::string& value) {
  RECT rc;
  int n;
  bool b;
  if (name == "inset") {
    if (uilib::ParseRect(value, &rc)) {
      SetInset(rc);
    } else {
      UI_LOG("bad inset \"" << value << "\", ignored");
    }
  } else if (name == "childpadding") {
    if (uilib::ParseInt(value, &n)) {
      SetChildPadding(n);
    } else {
      UI_LOG("bad childpadding \"" << value << "\", ignored");
    }
  } else if (name == "vscrollbar") {
    if (uilib::ParseBool(value, &b)) {
      EnableScrollBar(b);
    } else {
      UI_LOG("bad vscrollbar \"" << value << "\", ignored");
    }
  } else if (name == "mousechild") {
    if (uilib::ParseBool(value, &b)) SetMouseChildEnabled(b);
  } else if (name == "scrollstepsize") {
    // A scroll step of zero or less is ignored, so line scrolling always moves at least one pixel.
    if (uilib::ParseInt(value, &n) && n > 0) m_nScrollStep = n;
  } else if (name == "hscrollbar" || name == "childalign" || name == "childvalign") {
    // horizontal scrolling and child alignment are not supported; accepted quietly
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
  if (!IsVisible() || !PtInRect(m_rcItem, pt)) return nullptr;
  // A point on the shown scroll bar belongs to the container itself, not to an item under it.
  if (m_bScrollBarShown && PtInRect(GetScrollBarRect(), pt)) return this;
  if (m_bMouseChildEnabled) {
    RECT inner = GetInnerRect();
    // floats are painted last, so they are on top; later items cover earlier ones
    for (int pass = 0; pass < 2; ++pass) {
      for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        CControlUI* item = *it;
        // Pass 0 looks at the floating items and pass 1 at the others, each from last to first, so
        // the item painted last is found first.
        if (!item->IsVisible() || item->IsFloat() != (pass == 0)) continue;
        // Items in the flow can be hit only inside the inner area, so the parts of scrolled items
        // that lie outside it cannot be clicked.
        if (!item->IsFloat() && !PtInRect(inner, pt)) continue;
        if (CControlUI* hit = item->FindControlAt(pt)) return hit;
      }
    }
  }
  // A point that hits no child falls to the container only if it takes the mouse itself.
  return m_bMouseEnabled ? this : nullptr;
}

void CContainerUI::DoEvent(TEventUI& event) {
  if (m_bScrollBarShown) {
    switch (event.Type) {
      case UIEVENT_SCROLLWHEEL: {
        int notches = static_cast<short>(event.wParam) / WHEEL_DELTA;
        if (notches == 0) notches = static_cast<short>(event.wParam) > 0 ? 1 : -1;
        int before = m_szScrollPos.cy;
        // One notch moves the content by the scroll step; a positive delta scrolls toward the top.
        SetScrollPos(SIZE{0, m_szScrollPos.cy - notches * m_nScrollStep});
        if (m_szScrollPos.cy != before) return;
        break;  // at the end already: let an outer container scroll
      }
      case UIEVENT_BUTTONDOWN:
      case UIEVENT_DBLCLICK:
        if (PtInRect(GetScrollBarRect(), event.ptMouse)) {
          RECT thumb = GetThumbRect();
          // A press on the thumb starts a drag, and the grab offset keeps the thumb from jumping
          // to the pointer. A press on the track above or below it pages once.
          if (PtInRect(thumb, event.ptMouse)) {
            m_bThumbDrag = true;
            m_nThumbGrab = event.ptMouse.y - thumb.top;
          } else if (event.ptMouse.y < thumb.top) {
            PageUp();
          } else {
            PageDown();
          }
          return;
        }
        break;
      case UIEVENT_MOUSEMOVE:
        if (m_bThumbDrag) {
          RECT bar = GetScrollBarRect();
          RECT thumb = GetThumbRect();
          int free = RectHeight(bar) - RectHeight(thumb);
          if (free > 0) {
            int top = std::clamp(event.ptMouse.y - m_nThumbGrab - bar.top, 0, free);
            // The thumb's top is mapped to the scroll range; for example, with 120 pixels of free
            // track and a range of 200, a top of 60 gives 100.
            SetScrollPos(SIZE{0, top * m_szScrollRange.cy / free});
          }
          // While dragging, moves are consumed here even when the thumb cannot move.
          return;
        }
        break;
      case UIEVENT_BUTTONUP:
        if (m_bThumbDrag) {
          m_bThumbDrag = false;
          return;
        }
        break;
      default:
        break;
    }
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::PaintScrollBar(cairo_t* cr) {
  if (!m_bScrollBarShown) return;
  RECT bar = GetScrollBarRect();
  CRenderEngine::DrawColor(cr, bar, 0xFFF0F0F0);
  CRenderEngine::DrawColor(cr, GetThumbRect(), m_bThumbDrag ? 0xFF9E9E9E : 0xFFC1C1C1, SIZE{6, 6});
}

void CContainerUI::DoPaint(cairo_t* cr, const RECT& rcPaint) {
  RECT clip;
  if (!IntersectRect(&clip, rcPaint, m_rcItem)) return;
  CControlUI::DoPaint(cr, rcPaint);
  RECT inner;
  // Items are clipped to the part of the inner area being painted, and they get the whole inner
  // area as their paint rectangle.
  if (IntersectRect(&inner, clip, GetInnerRect())) {
    cairo_save(cr);
    cairo_rectangle(cr, inner.left, inner.top, RectWidth(inner), RectHeight(inner));
    cairo_clip(cr);
    for (CControlUI* item : m_items) {
      if (!item->IsVisible() || item->IsFloat()) continue;
      RECT dummy;
      if (!IntersectRect(&dummy, inner, item->GetPos())) continue;
      item->DoPaint(cr, inner);
    }
    cairo_restore(cr);
  }
  bool floats = false;
  for (CControlUI* item : m_items) floats = floats || (item->IsVisible() && item->IsFloat());
  // The floating items are painted after the flow and clipped only to the container's painted
  // area, so they can cover the inset and lie on top of the other items.
  if (floats) {
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, RectWidth(clip), RectHeight(clip));
    cairo_clip(cr);
    for (CControlUI* item : m_items) {
      if (item->IsVisible() && item->IsFloat()) item->DoPaint(cr, clip);
    }
    cairo_restore(cr);
  }
  // The scroll bar is painted after all the items, so no item covers it.
  PaintScrollBar(cr);
}
