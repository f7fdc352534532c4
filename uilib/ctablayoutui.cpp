// CTabLayoutUI: page selection and layout of the shown page.
#include "uilib/ctablayoutui.h"

#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayout"; }

void* CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"TabLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  int index = GetItemIndex(pControl);
  if (m_iCurSel >= 0) {
    // While a page is shown, every new page arrives hidden, so adding never changes which page is
    // shown.
    if (index <= m_iCurSel) ++m_iCurSel;  // the shown page moved one place on
    pControl->SetVisible(false);
    return true;
  }
  // the first visible page is shown, or the one "selectedid" named
  bool select = m_iInitSel < 0 ? pControl->IsOwnVisible() : index == m_iInitSel;
  // Example: with selectedid 2 and three pages added in order, pages 0 and 1 stay hidden and page
  // 2 becomes current; later additions take the branch above.
  pControl->SetVisible(select);
  if (select) m_iCurSel = index;
  return true;
}

bool CTabLayoutUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  // Checked before the base removal, after which iIndex would name another page; an unknown index
  // returns false with the selection untouched.
  if (!GetItemAt(iIndex)) return false;
  bool wasShown = iIndex == m_iCurSel;
  if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
  if (wasShown) {
    // Cleared because the page now at iIndex is a different one: left equal, SelectItem would take
    // its early return and never show it. Example: three pages, shown page 2 removed, so page 1 is
    // selected, with no event.
    m_iCurSel = -1;
    if (GetCount() > 0) SelectItem(iIndex < GetCount() ? iIndex : GetCount() - 1, false);
  } else if (iIndex < m_iCurSel) {
    // Pages after the removed one move one place back.
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
  if (iIndex < 0 || iIndex >= GetCount()) {
    UI_LOG("tab \"" << m_sName.ToUtf8() << "\" has no page " << iIndex);
    return false;
  }
  // The current page gets no redraw and no event.
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == iIndex);
  NeedUpdate();
  Invalidate();
  if (bTriggerEvent && m_pManager) {
    // old is -1 when no page was shown before.
    m_pManager->SendNotify(this, L"tabselect", static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent) {
  int index = GetItemIndex(pControl);
  if (index < 0) return false;
  return SelectItem(index, bTriggerEvent);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // Pages share one inner rect instead of lying side by side, so nothing here marks the scroll bar
  // as shown.
  m_bScrollBarShown = false;
  RECT inner = GetInnerRect();
  for (CControlUI* item : m_items) {
    // Hidden pages keep their old positions; only visible ones, normally the current page and
    // visible floats, are placed.
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    const RECT& pad = item->GetPadding();
    SIZE sz = item->EstimateSize(SIZE{RectWidth(inner), RectHeight(inner)});
    // An estimated size wins; otherwise the page fills the inner rect minus its padding. Example:
    // inner width 300, padding 10 and 10, estimate 0 gives width 280 starting 10 px in.
    int w = sz.cx > 0 ? sz.cx : RectWidth(inner) - pad.left - pad.right;
    int h = sz.cy > 0 ? sz.cy : RectHeight(inner) - pad.top - pad.bottom;
    item->SetPos(RECT{inner.left + pad.left, inner.top + pad.top, inner.left + pad.left + w, inner.top + pad.top + h},
                 false);
  }
  ProcessScrollBar(inner, 0);
}

void CTabLayoutUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selectedid") {
    int n;
    // Unparsable or negative values leave the selection as it was.
    if (!uilib::ParseInt(value, &n) || n < 0) {
      UI_LOG("bad selectedid \"" << value << "\", ignored");
      return;
    }
    // With pages present the choice applies now, and SelectItem logs an index out of range;
    // otherwise AddAt uses it as pages arrive.
    if (GetCount() > 0) {
      SelectItem(n, false);
    } else {
      m_iInitSel = n;
    }
    return;
  }
  CContainerUI::SetAttribute(name, value);
}
