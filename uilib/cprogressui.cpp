// CProgressUI: value keeping and the filled bar.
#include "uilib/cprogressui.h"

#include <algorithm>
#include <cwchar>

#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// Text drawn by the label base sits on one line, centred both ways over the bar.
CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CProgressUI::GetClass() const { return L"Progress"; }

void* CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Progress") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetMinValue(int n) {
  m_nMin = n;
  // Pulling max up to min keeps min <= max, which the clamp in SetValue and the painting both rely
  // on.
  if (m_nMax < m_nMin) m_nMax = m_nMin;
  // Re-clamps the current value to the new range, e.g. value 5 after SetMinValue(10) becomes 10.
  SetValue(m_nValue);
  // SetValue returns early when the value is unchanged, yet the filled share still changes with
  // the range, so the repaint is asked for here.
  Invalidate();
}

void CProgressUI::SetMaxValue(int n) {
  m_nMax = n;
  if (m_nMin > m_nMax) m_nMin = m_nMax;
  // Example: value 80 on 0..100 followed by SetMaxValue(50) becomes 50.
  SetValue(m_nValue);
  Invalidate();
}

void CProgressUI::SetValue(int n) {
  n = std::clamp(n, m_nMin, m_nMax);
  // An unchanged value skips the repaint.
  if (n == m_nValue) return;
  m_nValue = n;
  Invalidate();
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
  m_bHorizontal = bHorizontal;
  Invalidate();
}

void CProgressUI::SetAttribute(const std::string& name, const std::string& value) {
  int n;
  bool b;
  DWORD color;
  if (name == "min" && uilib::ParseInt(value, &n)) {
    SetMinValue(n);
  } else if (name == "max" && uilib::ParseInt(value, &n)) {
    SetMaxValue(n);
  } else if (name == "value" && uilib::ParseInt(value, &n)) {
    SetValue(n);
  } else if (name == "hor" && uilib::ParseBool(value, &b)) {
    SetHorizontal(b);
  } else if (name == "forecolor" && uilib::ParseColor(value, &color)) {
    m_dwForeColor = color;
    Invalidate();
  } else if (name == "foreimage") {
    m_sForeImage = CDuiString::FromUtf8(value);
    Invalidate();
  } else if (name == "min" || name == "max" || name == "value" || name == "hor" || name == "forecolor") {
    UI_LOG("bad " << name << " \"" << value << "\" on progress \"" << m_sName.ToUtf8() << "\"");
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::PaintStatusImage(cairo_t* cr) {
  // An empty range (min equal to max) draws no fill and avoids dividing by zero below.
  if (m_nMax <= m_nMin) return;
  double part = static_cast<double>(m_nValue - m_nMin) / (m_nMax - m_nMin);
  RECT fill = m_rcItem;
  if (m_bHorizontal) {
    // Example: min 0, max 100, value 25 and width 200 give part 0.25 and a fill 50 pixels wide
    // from the left; the added 0.5 rounds to the nearest pixel.
    fill.right = fill.left + static_cast<int>(GetWidth() * part + 0.5);
  } else {
    // Vertical bars grow upwards from the bottom edge.
    fill.top = fill.bottom - static_cast<int>(GetHeight() * part + 0.5);
  }
  if (IsRectEmpty(fill)) return;
  if (!m_sForeImage.IsEmpty()) {
    cairo_save(cr);
    cairo_rectangle(cr, fill.left, fill.top, RectWidth(fill), RectHeight(fill));
    cairo_clip(cr);
    // The image is laid over the whole item and clipped to the filled part, so more of it is
    // revealed as the value grows instead of it being squeezed.
    DrawImage(cr, m_sForeImage, m_rcItem);
    cairo_restore(cr);
    return;
  }
  CRenderEngine::DrawColor(cr, fill, m_dwForeColor, m_cxyBorderRound);
}
