// CLabelUI: text attributes and text painting.
#include "uilib/clabelui.h"

#include <algorithm>
#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// The default is one vertically centred line; the align and valign attributes later replace only
// their own bits of this style.
CLabelUI::CLabelUI() : m_uTextStyle(DT_VCENTER | DT_SINGLELINE) {}

LPCTSTR CLabelUI::GetClass() const { return L"Label"; }

void* CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Label") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT style) {
  m_uTextStyle = style;
  Invalidate();
}

void CLabelUI::SetTextColor(DWORD color) {
  m_dwTextColor = color;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD color) {
  m_dwDisabledTextColor = color;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  m_iFont = index;
  // With the width taken from the text, a new font changes that width, so the parent must lay out
  // again; otherwise a repaint is enough.
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CLabelUI::SetTextPadding(const RECT& rc) {
  m_rcTextPadding = rc;
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CLabelUI::SetAutoCalcWidth(bool bAuto) {
  m_bAutoCalcWidth = bAuto;
  // The parent relayouts whether the flag is turned on or off, since both change what EstimateSize
  // reports.
  NeedParentUpdate();
}

void CLabelUI::SetText(const CDuiString& text) {
  // Unchanged text returns here, so setting the same text causes no repaint and no parent
  // relayout.
  if (m_sText == text) return;
  CControlUI::SetText(text);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = CControlUI::EstimateSize(szAvailable);
  if (m_bAutoCalcWidth && m_pManager) {
    // Measured with width 0 and without wrapping or ellipsis, so the result is the natural
    // one-line width. For example, text 80 px wide with padding 4 and 4 gives cx 88; the height
    // stays as the base estimate.
    PangoLayout* layout = m_textLayout.Get(m_pManager, m_sText.Str(), m_iFont, 0, m_uTextStyle & ~(DT_WORDBREAK | DT_END_ELLIPSIS));
    sz.cx = CRenderEngine::GetTextSize(layout).cx + m_rcTextPadding.left + m_rcTextPadding.right;
  }
  return sz;
}

void CLabelUI::SetAttribute(const std::string& name, const std::string& value) {
  RECT rc;
  DWORD color;
  int n;
  bool b;
  if (name == "align") {
    // Both horizontal bits are cleared first, so the attribute replaces the alignment instead of
    // adding to it. The value is matched by substring: a value without "center" or "right", such
    // as "left", leaves both clear, which is left alignment.
    UINT style = m_uTextStyle & ~(DT_CENTER | DT_RIGHT);
    if (value.find("center") != std::string::npos) style |= DT_CENTER;
    if (value.find("right") != std::string::npos) style |= DT_RIGHT;
    SetTextStyle(style);
  } else if (name == "valign") {
    // The same replace-by-substring rule as "align": a value such as "top" leaves both vertical
    // bits clear.
    UINT style = m_uTextStyle & ~(DT_VCENTER | DT_BOTTOM);
    if (value.find("center") != std::string::npos || value.find("vcenter") != std::string::npos) style |= DT_VCENTER;
    if (value.find("bottom") != std::string::npos) style |= DT_BOTTOM;
    SetTextStyle(style);
  } else if (name == "endellipsis") {
    if (!uilib::ParseBool(value, &b)) {
      UI_LOG("bad endellipsis \"" << value << "\"");
      return;
    }
    SetTextStyle(b ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS));
  } else if (name == "wordbreak" || name == "multiline") {
    if (!uilib::ParseBool(value, &b)) {
      UI_LOG("bad " << name << " \"" << value << "\"");
      return;
    }
    // Wrapping and single-line are exclusive here: true sets DT_WORDBREAK and drops DT_SINGLELINE,
    // false does the reverse. "multiline" is accepted as another name for "wordbreak".
    SetTextStyle(b ? ((m_uTextStyle | DT_WORDBREAK) & ~DT_SINGLELINE) : ((m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE));
  } else if (name == "font") {
    if (!uilib::ParseInt(value, &n)) {
      UI_LOG("bad font \"" << value << "\"");
      return;
    }
    SetFont(n);
  } else if (name == "textcolor") {
    if (!uilib::ParseColor(value, &color)) {
      UI_LOG("bad textcolor \"" << value << "\"");
      return;
    }
    SetTextColor(color);
  } else if (name == "disabledtextcolor") {
    if (!uilib::ParseColor(value, &color)) {
      UI_LOG("bad disabledtextcolor \"" << value << "\"");
      return;
    }
    SetDisabledTextColor(color);
  } else if (name == "textpadding") {
    if (!uilib::ParseRect(value, &rc)) {
      UI_LOG("bad textpadding \"" << value << "\"");
      return;
    }
    SetTextPadding(rc);
  } else if (name == "autocalcwidth") {
    if (!uilib::ParseBool(value, &b)) {
      UI_LOG("bad autocalcwidth \"" << value << "\"");
      return;
    }
    SetAutoCalcWidth(b);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

DWORD CLabelUI::CurrentTextColor() const { return IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor; }

void CLabelUI::DrawTextIn(cairo_t* cr, const RECT& rc, DWORD color) {
  // Empty text or an empty rectangle, for example when the padding is wider than the item, draws
  // nothing and builds no layout.
  if (m_sText.IsEmpty() || IsRectEmpty(rc)) return;
  // The layout is built at the text area's width so that wrapping and the ellipsis follow that
  // area; it uses the same m_textLayout member as EstimateSize.
  PangoLayout* layout = m_textLayout.Get(m_pManager, m_sText.Str(), m_iFont, RectWidth(rc), m_uTextStyle);
  CRenderEngine::DrawText(cr, layout, rc, color, m_uTextStyle);
}

CDuiString CLabelUI::GetHoverTip() {
  // An explicit tooltip is returned even when the text fits.
  if (!GetToolTip().IsEmpty()) return GetToolTip();
  if (m_sText.IsEmpty() || !m_pManager) return CDuiString();
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // measured without the ellipsis: wrapped text against the height, a
  // single line against the width
  UINT style = m_uTextStyle & ~DT_END_ELLIPSIS;
  bool wraps = (style & DT_WORDBREAK) != 0;
  CTextLayout measure;
  // A separate CTextLayout is used so this measurement does not touch m_textLayout, which painting
  // uses.
  SIZE size = CRenderEngine::GetTextSize(
      measure.Get(m_pManager, m_sText.Str(), m_iFont, wraps ? std::max(1, RectWidth(rc)) : 0, style));
  bool cut = wraps ? size.cy > RectHeight(rc) : size.cx > RectWidth(rc);
  return cut ? m_sText : CDuiString();
}

void CLabelUI::PaintText(cairo_t* cr) {
  RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
          m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
  // CurrentTextColor is virtual, so a subclass that overrides it, such as COptionUI with its
  // selected colour, changes the colour used here.
  DrawTextIn(cr, rc, CurrentTextColor());
}
