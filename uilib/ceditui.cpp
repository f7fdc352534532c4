// CEditUI: caret, selection, editing, clipboard, composition and painting.
#include "uilib/ceditui.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cwchar>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"
#include "uilib/uiutf.h"

// Defaults are a vertically centred single line, 4 pixels of padding at each side and an opaque
// white background; m_iMaxChar starts at 255 from its initializer.
CEditUI::CEditUI() {
  m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_LEFT;
  m_rcTextPadding = RECT{4, 0, 4, 0};
  m_dwBackColor = 0xFFFFFFFF;
}

LPCTSTR CEditUI::GetClass() const { return L"Edit"; }

// Answers "Edit" with itself and leaves every other interface name to CLabelUI.
void* CEditUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Edit") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------
// properties

void CEditUI::SetText(const CDuiString& text) {
  m_sText = text;
  // Caret and anchor both go to the end, so no selection survives; the composition is dropped
  // because it was placed at the old caret.
  m_iCaret = m_iAnchor = text.GetLength();
  m_sComposition.clear();
  // The scroll restarts from zero so EnsureCaretVisible scrolls right only when the end of the new
  // text lies past the box.
  m_iScrollX = 0;
  EnsureCaretVisible();
  Invalidate();
}

// Zero or a negative value falls back to 255, the initial limit.
void CEditUI::SetMaxChar(int n) { m_iMaxChar = n > 0 ? n : 255; }

void CEditUI::SetReadOnly(bool bReadOnly) {
  m_bReadOnly = bReadOnly;
  Invalidate();
}

void CEditUI::SetPasswordMode(bool bPassword) {
  m_bPassword = bPassword;
  Invalidate();
}

void CEditUI::SetPasswordChar(char16_t ch) {
  m_cPasswordChar = ch ? ch : u'*';
  Invalidate();
}

void CEditUI::SetPromptText(const CDuiString& text) {
  m_sPrompt = text;
  Invalidate();
}

// An end below 0 or past the length means the end, and start is clamped to 0..length. Start
// becomes the anchor and end the caret, so start may exceed end; e.g. SetSel(5, 2) selects units
// 2..5 with the caret at 2.
void CEditUI::SetSel(int start, int end) {
  const std::u16string& s = m_sText.Str();
  int len = static_cast<int>(s.size());
  if (end < 0 || end > len) end = len;
  start = std::clamp(start, 0, len);
  m_iAnchor = start;
  m_iCaret = end;
  EnsureCaretVisible();
  Invalidate();
}

void CEditUI::GetSel(int* start, int* end) const {
  if (start) *start = std::min(m_iCaret, m_iAnchor);
  if (end) *end = std::max(m_iCaret, m_iAnchor);
}

void CEditUI::ReplaceSel(const CDuiString& text) {
  // Unlike SetText, this goes through InsertText's filtering and length limit, and notifies
  // "textchanged" only when something went in.
  if (InsertText(text.Str())) Changed();
}

// ---------------------------------------------------------------------------
// editing

void CEditUI::DeleteSelection() {
  // Removes the units between the smaller and larger of caret and anchor and collapses both to the
  // start; it sends no notification, so callers run Changed afterwards.
  if (!HasSelection()) return;
  int a = std::min(m_iCaret, m_iAnchor);
  int b = std::max(m_iCaret, m_iAnchor);
  std::u16string s = m_sText.Str();
  s.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  m_sText = CDuiString(std::move(s));
  m_iCaret = m_iAnchor = a;
}

bool CEditUI::InsertText(std::u16string text) {
  // one line: line breaks and other control characters do not go in
  text.erase(std::remove_if(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; }), text.end());
  int selected = std::abs(m_iCaret - m_iAnchor);
  // Room counts the UTF-16 units free once the selection is gone; e.g. limit 10, text 8 with 2
  // selected gives room 4.
  int room = m_iMaxChar - (m_sText.GetLength() - selected);
  if (room <= 0 || text.empty()) return false;
  if (static_cast<int>(text.size()) > room) {
    // cut at a character boundary so no half surrogate pair goes in
    std::size_t cut = 0;
    while (true) {
      // Each step advances one code point; the loop stops before a step that would pass room, or
      // when NextCodePoint makes no progress. E.g. room 3 and "ab" plus a surrogate pair: 1, 2,
      // then 4 > 3, so the cut is 2 and the pair stays out.
      std::size_t next = uilib::NextCodePoint(text, cut);
      if (next > static_cast<std::size_t>(room) || next == cut) break;
      cut = next;
    }
    text.resize(cut);
    if (text.empty()) return false;
  }
  // The selection is deleted only once something is known to fit, so a rejected insertion leaves
  // it intact.
  DeleteSelection();
  std::u16string s = m_sText.Str();
  s.insert(static_cast<std::size_t>(m_iCaret), text);
  m_sText = CDuiString(std::move(s));
  m_iCaret += static_cast<int>(text.size());
  m_iAnchor = m_iCaret;
  return true;
}

void CEditUI::MoveCaret(int index, bool extend) {
  // The index is clamped into the text; with extend the anchor stays, so the selection grows from
  // it, otherwise it collapses.
  m_iCaret = std::clamp(index, 0, m_sText.GetLength());
  if (!extend) m_iAnchor = m_iCaret;
  EnsureCaretVisible();
  UpdateTextInputRect();
  Invalidate();
}

void CEditUI::Changed() {
  // The scroll is updated before the input rectangle because UpdateTextInputRect subtracts
  // m_iScrollX.
  EnsureCaretVisible();
  UpdateTextInputRect();
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, L"textchanged");
}

// ---------------------------------------------------------------------------
// geometry of the text

RECT CEditUI::TextRect() const {
  return RECT{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
              m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
}

std::u16string CEditUI::ShownText() const {
  // The composition is spliced in at the caret only for display; it reaches m_sText only when
  // committed through UIEVENT_CHAR.
  if (m_sComposition.empty()) return m_sText.Str();
  std::u16string s = m_sText.Str();
  s.insert(static_cast<std::size_t>(m_iCaret), m_sComposition);
  return s;
}

PangoLayout* CEditUI::DisplayLayout() {
  // In password mode m_cPasswordChar is passed so the layout shows mask characters; otherwise 0 is
  // passed.
  return m_editLayout.Get(m_pManager, ShownText(), m_iFont, 0, DT_SINGLELINE, m_bPassword ? m_cPasswordChar : 0);
}

int CEditUI::XOfIndex(PangoLayout* layout, const std::u16string& shown, int index) const {
  if (!layout) return 0;
  int byteIndex;
  if (m_bPassword) {
    // every code point shows as the mask character
    std::size_t points = uilib::CountCodePoints(std::u16string_view(shown).substr(0, static_cast<std::size_t>(index)));
    std::u16string mask(1, m_cPasswordChar);
    // The byte offset is the code points before index times the UTF-8 length of the mask; e.g.
    // with '*' (1 byte) and 3 characters before index, byte 3.
    byteIndex = static_cast<int>(points * uilib::Utf16ToUtf8(mask).size());
  } else {
    // Pango indexes by UTF-8 byte, so the UTF-16 index is converted to a byte offset.
    byteIndex = static_cast<int>(uilib::Utf16IndexToUtf8Offset(shown, static_cast<std::size_t>(index)));
  }
  PangoRectangle pos;
  pango_layout_index_to_pos(layout, byteIndex, &pos);
  return PANGO_PIXELS(pos.x);
}

int CEditUI::IndexAtPoint(POINT pt) {
  // Without a paint manager there is no layout to hit-test, so the caret stays where it is.
  if (!m_pManager) return m_iCaret;
  RECT rc = TextRect();
  // The layout is built from m_sText without the composition, so a hit maps into the committed
  // text.
  PangoLayout* layout = m_editLayout.Get(m_pManager, m_sText.Str(), m_iFont, 0, DT_SINGLELINE,
                                         m_bPassword ? m_cPasswordChar : 0);
  // x is measured from the start of the text, including the part scrolled off to the left.
  int x = pt.x - rc.left + m_iScrollX;
  int byteIndex = 0;
  int trailing = 0;
  pango_layout_xy_to_index(layout, x * PANGO_SCALE, 0, &byteIndex, &trailing);
  const char* shown = pango_layout_get_text(layout);
  std::string_view view(shown ? shown : "");
  // count the code points before the hit, then walk as many in the real text
  std::size_t points = uilib::CountCodePoints(uilib::Utf8ToUtf16(view.substr(0, static_cast<std::size_t>(byteIndex))));
  // A non-zero trailing means the hit fell on the trailing edge of the character, so the caret
  // goes after it.
  points += static_cast<std::size_t>(trailing > 0 ? 1 : 0);
  const std::u16string& s = m_sText.Str();
  std::size_t index = 0;
  // The code points are walked again in the real text, so in password mode each mask character
  // maps back to the character it hides; the walk stops at the end of the text.
  for (std::size_t k = 0; k < points && index < s.size(); ++k) index = uilib::NextCodePoint(s, index);
  return static_cast<int>(index);
}

void CEditUI::EnsureCaretVisible() {
  if (!m_pManager) return;
  RECT rc = TextRect();
  int width = RectWidth(rc);
  if (width <= 0) return;
  std::u16string shown = ShownText();
  PangoLayout* layout = DisplayLayout();
  // The caret x includes the composition cursor, so the position inside an active composition is
  // kept visible.
  int caretX = XOfIndex(layout, shown, m_iCaret + m_iCompositionCursor);
  int textWidth = CRenderEngine::GetTextSize(layout).cx;
  // Text narrower than the box never scrolls. E.g. width 100, caretX 150, scroll 0: 150 > 99, so
  // the scroll becomes 51 and the caret sits on the last column; caretX 20 at scroll 51 gives
  // scroll 20.
  if (textWidth < width) {
    m_iScrollX = 0;
  } else if (caretX - m_iScrollX > width - 1) {
    m_iScrollX = caretX - width + 1;
  } else if (caretX - m_iScrollX < 0) {
    m_iScrollX = caretX;
  }
  // The clamp keeps the scroll in 0..textWidth-width+1, so shortened text pulls back instead of
  // leaving empty space after its end.
  m_iScrollX = std::clamp(m_iScrollX, 0, std::max(0, textWidth - width + 1));
}

void CEditUI::UpdateTextInputRect() {
  // The caret is reported to the input method only while focused and editable.
  if (!m_pManager || !IsFocused() || m_bReadOnly) return;
  RECT rc = TextRect();
  int x = rc.left + XOfIndex(DisplayLayout(), ShownText(), m_iCaret) - m_iScrollX;
  // A one-pixel-wide rectangle at the caret, as tall as the text box, in the same coordinates as
  // m_rcItem.
  m_pManager->StartTextInput(RECT{x, rc.top, x + 1, rc.bottom});
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CLabelUI::SetPos(rc, bNeedInvalidate);
  // A new width can change whether and how far the text must scroll.
  EnsureCaretVisible();
}

// ---------------------------------------------------------------------------
// events

void CEditUI::DoEvent(TEventUI& event) {
  const bool shift = (event.wKeyState & MK_SHIFT) != 0;
  const bool ctrl = (event.wKeyState & MK_CONTROL) != 0;
  const std::u16string& s = m_sText.Str();
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      UpdateTextInputRect();
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      // Losing focus ends a drag and discards the uncommitted composition; none of it enters the
      // text.
      m_bDragging = false;
      m_sComposition.clear();
      m_iCompositionCursor = 0;
      if (m_pManager) m_pManager->StopTextInput();
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
      if (!IsEnabled()) return;
      // Shift-click extends from the existing anchor; m_bDragging lets MOUSEMOVE extend the
      // selection until UIEVENT_BUTTONUP.
      MoveCaret(IndexAtPoint(event.ptMouse), shift);
      m_bDragging = true;
      return;
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      SetSelAll();
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_bDragging) MoveCaret(IndexAtPoint(event.ptMouse), true);
      return;
    case UIEVENT_BUTTONUP:
      m_bDragging = false;
      return;
    case UIEVENT_CHAR: {
      // With Ctrl held nothing is typed; the Ctrl shortcuts are handled under UIEVENT_KEYDOWN.
      if (m_bReadOnly || !IsEnabled() || ctrl) return;
      char32_t cp = static_cast<char32_t>(event.chKey);
      if (cp < 0x20 || cp == 0x7F) return;
      m_sComposition.clear();  // a commit ends the composition
      m_iCompositionCursor = 0;
      std::u16string text;
      // A code point above the BMP becomes a surrogate pair and goes in as one insertion.
      uilib::AppendCodePoint(&text, cp);
      if (InsertText(text)) Changed();
      return;
    }
    case UIEVENT_IME: {
      if (m_bReadOnly || !IsEnabled() || !m_pManager) return;
      int cursor = 0;
      const std::u16string& comp = m_pManager->GetImeComposition(&cursor);
      // When a composition starts over a selection, the selection is deleted and notified first,
      // so the composition shows in its place.
      if (!comp.empty() && HasSelection()) {
        DeleteSelection();
        Changed();
      }
      m_sComposition = comp;
      // The cursor is clamped into the composition, 0..its length in UTF-16 units.
      m_iCompositionCursor = std::clamp(cursor, 0, static_cast<int>(comp.size()));
      EnsureCaretVisible();
      Invalidate();
      return;
    }
    case UIEVENT_KEYDOWN:
      if (!m_sComposition.empty()) return;  // the input method owns the keys now
      switch (event.chKey) {
        case VK_LEFT:
          // With a selection and no Shift, the arrow only collapses to that side of the selection,
          // without moving further.
          if (HasSelection() && !shift) {
            MoveCaret(std::min(m_iCaret, m_iAnchor), false);
          } else {
            // PrevCodePoint and NextCodePoint step over a whole surrogate pair.
            MoveCaret(static_cast<int>(uilib::PrevCodePoint(s, static_cast<std::size_t>(m_iCaret))), shift);
          }
          return;
        case VK_RIGHT:
          if (HasSelection() && !shift) {
            MoveCaret(std::max(m_iCaret, m_iAnchor), false);
          } else {
            MoveCaret(static_cast<int>(uilib::NextCodePoint(s, static_cast<std::size_t>(m_iCaret))), shift);
          }
          return;
        case VK_HOME:
          MoveCaret(0, shift);
          return;
        case VK_END:
          MoveCaret(m_sText.GetLength(), shift);
          return;
        case VK_BACK:
        case VK_DELETE:
          if (m_bReadOnly || !IsEnabled()) return;
          // Without a selection the anchor is put one code point before (Back) or after (Delete)
          // the caret, so DeleteSelection removes a whole surrogate pair; at the matching edge
          // nothing happens.
          if (!HasSelection()) {
            if (event.chKey == VK_BACK) {
              if (m_iCaret == 0) return;
              m_iAnchor = static_cast<int>(uilib::PrevCodePoint(s, static_cast<std::size_t>(m_iCaret)));
            } else {
              if (m_iCaret >= m_sText.GetLength()) return;
              m_iAnchor = static_cast<int>(uilib::NextCodePoint(s, static_cast<std::size_t>(m_iCaret)));
            }
          }
          DeleteSelection();
          Changed();
          return;
        case VK_RETURN:
          if (m_pManager) m_pManager->SendNotify(this, L"return");
          return;
        default:
          break;
      }
      // Ctrl shortcuts are reached only for keys the switch above did not handle.
      if (ctrl) {
        switch (event.chKey) {
          case 'A':
            SetSelAll();
            return;
          case 'C':
          case 'X':
            // Copy and cut are refused in password mode; on a read-only or disabled edit Ctrl+X
            // only copies.
            if (HasSelection() && !m_bPassword && m_pManager) {
              int a = std::min(m_iCaret, m_iAnchor);
              m_pManager->SetClipboardText(m_sText.Mid(a, std::abs(m_iCaret - m_iAnchor)));
              if (event.chKey == 'X' && !m_bReadOnly && IsEnabled()) {
                DeleteSelection();
                Changed();
              }
            }
            return;
          case 'V':
            if (!m_bReadOnly && IsEnabled() && m_pManager) {
              // Pasted text is filtered and cut to the free room by InsertText, so line breaks are
              // dropped.
              if (InsertText(m_pManager->GetClipboardText().Str())) Changed();
            }
            return;
          default:
            break;
        }
      }
      // Unhandled keys, like every other event not returned above, go on to CLabelUI::DoEvent.
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// ---------------------------------------------------------------------------
// attributes and painting

void CEditUI::SetAttribute(const std::string& name, const std::string& value) {
  int n;
  bool b;
  DWORD color;
  if (name == "maxchar") {
    // A maxchar that is not a number or is not positive is logged and ignored.
    if (uilib::ParseInt(value, &n) && n > 0) {
      SetMaxChar(n);
    } else {
      UI_LOG("bad maxchar \"" << value << "\"");
    }
  } else if (name == "password") {
    if (uilib::ParseBool(value, &b)) SetPasswordMode(b);
  } else if (name == "passwordchar") {
    std::u16string ch = uilib::Utf8ToUtf16(value);
    // Only the first UTF-16 unit of the value is used; an empty value changes nothing.
    if (!ch.empty()) SetPasswordChar(ch[0]);
  } else if (name == "readonly") {
    if (uilib::ParseBool(value, &b)) SetReadOnly(b);
  } else if (name == "prompttext" || name == "tipvalue") {
    SetPromptText(CDuiString::FromUtf8(value));
  } else if (name == "prompttextcolor" || name == "tipvaluecolor") {
    if (uilib::ParseColor(value, &color)) m_dwPromptColor = color;
  } else if (name == "selectedcolor") {
    if (uilib::ParseColor(value, &color)) m_dwSelectionColor = color;
  } else if (name == "nativebkcolor" || name == "numberonly" || name == "autoselall") {
    // accepted for layout compatibility
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CEditUI::PaintText(cairo_t* cr) {
  RECT rc = TextRect();
  if (IsRectEmpty(rc) || !m_pManager) return;
  // The prompt shows only while text and composition are both empty and the edit is unfocused;
  // painting goes on, so a focused empty edit still draws its caret.
  if (m_sText.IsEmpty() && m_sComposition.empty()) {
    if (!IsFocused() && !m_sPrompt.IsEmpty()) {
      PangoLayout* prompt = m_textLayout.Get(m_pManager, m_sPrompt.Str(), m_iFont, RectWidth(rc), m_uTextStyle);
      CRenderEngine::DrawText(cr, prompt, rc, m_dwPromptColor, m_uTextStyle);
    }
  }
  std::u16string shown = ShownText();
  PangoLayout* layout = DisplayLayout();
  SIZE size = CRenderEngine::GetTextSize(layout);
  // A layout with no height falls back to 16 pixels so the caret still has height on empty text.
  int lineHeight = size.cy > 0 ? size.cy : 16;
  int y = rc.top + (RectHeight(rc) - lineHeight) / 2;
  int x0 = rc.left - m_iScrollX;
  cairo_save(cr);
  // Clipping to the text box keeps scrolled-off text and selection out of the padding.
  cairo_rectangle(cr, rc.left, rc.top, RectWidth(rc), RectHeight(rc));
  cairo_clip(cr);
  // The selection is drawn only while focused, and before the text so the text lies on top.
  if (HasSelection() && IsFocused()) {
    int a = std::min(m_iCaret, m_iAnchor);
    int b = std::max(m_iCaret, m_iAnchor);
    int xa = XOfIndex(layout, shown, a);
    int xb = XOfIndex(layout, shown, b);
    CRenderEngine::DrawColor(cr, RECT{x0 + xa, y, x0 + xb, y + lineHeight}, m_dwSelectionColor);
  }
  if (!shown.empty()) {
    CRenderEngine::SetSourceColor(cr, IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor);
    cairo_move_to(cr, x0, y);
    pango_cairo_show_layout(cr, layout);
  }
  // The composition is underlined on the line's last pixel row, from the caret to the caret plus
  // the composition's length.
  if (!m_sComposition.empty()) {
    int xa = XOfIndex(layout, shown, m_iCaret);
    int xb = XOfIndex(layout, shown, m_iCaret + static_cast<int>(m_sComposition.size()));
    CRenderEngine::DrawLine(cr, x0 + xa, y + lineHeight - 1, x0 + xb, y + lineHeight - 1, 1, m_dwTextColor);
  }
  if (IsFocused() && !m_bReadOnly) {
    // The caret goes at the caret plus the composition cursor; a read-only edit shows no caret.
    int xc = x0 + XOfIndex(layout, shown, m_iCaret + m_iCompositionCursor);
    CRenderEngine::DrawLine(cr, xc, y, xc, y + lineHeight - 1, 1, m_dwTextColor);
  }
  cairo_restore(cr);
}
