// CCheckBoxUI: the check box look.
#include "uilib/ccheckboxui.h"

#include <cwchar>

#include "uilib/crenderengine.h"

namespace {
constexpr int kBox = 16;
}

CCheckBoxUI::CCheckBoxUI() {
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
  // The text is padded left by 16 + 6 = 22 dots, so it starts just right of the box.
  m_rcTextPadding = RECT{kBox + 6, 0, 0, 0};
}

LPCTSTR CCheckBoxUI::GetClass() const { return L"CheckBox"; }

void* CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"CheckBox") == 0) return this;
  return COptionUI::GetInterface(pstrName);
}

// Skin images, when present, replace the drawn box. Otherwise a 16-dot box is centred vertically:
// an item 30 dots tall puts it 7 dots below the top. When selected, it is filled with the accent
// colour and has a white tick. When not, it is white with a grey border, or an accent border while
// hot. Disabled boxes use grey as the accent.
void CCheckBoxUI::PaintStatusImage(cairo_t* cr) {
  bool hasImages = !m_sNormalImage.IsEmpty() || !m_sSelectedImage.IsEmpty();
  if (hasImages) {
    COptionUI::PaintStatusImage(cr);
    return;
  }
  int top = m_rcItem.top + (GetHeight() - kBox) / 2;
  RECT box{m_rcItem.left, top, m_rcItem.left + kBox, top + kBox};
  DWORD accent = IsEnabled() ? 0xFFFF6A00 : 0xFFBDBDBD;
  if (m_bSelected) {
    CRenderEngine::DrawColor(cr, box, accent, SIZE{4, 4});
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, box.left + 4, box.top + 8);
    cairo_line_to(cr, box.left + 7, box.top + 11);
    cairo_line_to(cr, box.left + 12, box.top + 5);
    cairo_stroke(cr);
    cairo_restore(cr);
  } else {
    CRenderEngine::DrawColor(cr, box, 0xFFFFFFFF, SIZE{4, 4});
    CRenderEngine::DrawBorder(cr, box, 1, (m_uButtonState & UISTATE_HOT) ? accent : 0xFF9E9E9E, SIZE{4, 4});
  }
}
