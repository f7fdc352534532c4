// CListLabelElementUI: a combo item.
#include "uilib/clistlabelelementui.h"

#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"

// Left alignment is set explicitly on top of the label's defaults.
CListLabelElementUI::CListLabelElementUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT; }

LPCTSTR CListLabelElementUI::GetClass() const { return L"ListLabelElement"; }

void* CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  // The item also answers to "ListItem", so a lookup by that interface name finds it as well as by
  // its own class name.
  if (pstrName && (std::wcscmp(pstrName, L"ListLabelElement") == 0 || std::wcscmp(pstrName, L"ListItem") == 0)) {
    return this;
  }
  return CLabelUI::GetInterface(pstrName);
}

void CListLabelElementUI::SetSelected(bool bSelected) {
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  Invalidate();
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  // inside a combo the drop-down list handles the mouse and keys
  if (!m_pOwner && m_pManager && IsEnabled()) {
    if (event.Type == UIEVENT_BUTTONDOWN) {
      m_pManager->SendNotify(this, L"itemclick");
      return;
    }
    if (event.Type == UIEVENT_DBLCLICK || (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN)) {
      m_pManager->SendNotify(this, L"itemactivate");
      return;
    }
  }
  CLabelUI::DoEvent(event);
}

void CListLabelElementUI::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selected") {
    bool b;
    // Only the flag is stored, with no repaint; a value that does not parse is ignored without a
    // log message.
    if (uilib::ParseBool(value, &b)) m_bSelected = b;  // the combo applies it when the item joins
    return;
  }
  CLabelUI::SetAttribute(name, value);
}

void CListLabelElementUI::DrawItem(cairo_t* cr, DWORD bkColor, DWORD textColor, int font, const RECT& textPadding) {
  CRenderEngine::DrawColor(cr, m_rcItem, bkColor);
  RECT rc{m_rcItem.left + textPadding.left, m_rcItem.top + textPadding.top, m_rcItem.right - textPadding.right,
          m_rcItem.bottom - textPadding.bottom};
  if (m_sText.IsEmpty() || IsRectEmpty(rc)) return;
  // The item's own font wins when it is set (0 or more); otherwise the font passed in by the owner
  // is used.
  int useFont = m_iFont >= 0 ? m_iFont : font;
  // The ellipsis is always added, whatever the item's own style says, so long text is cut at the
  // row's end.
  PangoLayout* layout = m_textLayout.Get(m_pManager, m_sText.Str(), useFont, RectWidth(rc), m_uTextStyle | DT_END_ELLIPSIS);
  CRenderEngine::DrawText(cr, layout, rc, textColor, m_uTextStyle | DT_END_ELLIPSIS);
}
