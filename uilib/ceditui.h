// CEditUI: a one-line text field. Caret and selection (mouse, arrows, Home,
// End, Shift), editing by whole characters (a surrogate pair or a CJK
// character goes at once), clipboard (Ctrl+A/C/X/V), password mode, read-only
// mode, a maximum length in UTF-16 units, a prompt text shown while empty,
// and the input method's composition drawn underlined at the caret until it
// is committed. Notifies "textchanged" after each change by the user and
// "return" on Enter. The caret does not blink (no timers). Class "Edit".
// UI thread only.
#pragma once

#include <string>

#include "uilib/clabelui.h"
#include "uilib/ctextlayout.h"

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  bool WantsFocus() const override { return true; }

  // Replaces the text (no notification); the caret goes to the end.
  void SetText(const CDuiString& text) override;
  // Only the "tooltip" attribute: an edit scrolls its text (and may hold a password).
  CDuiString GetHoverTip() override { return GetToolTip(); }
  int GetMaxChar() const { return m_iMaxChar; }
  void SetMaxChar(int n);
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(bool bReadOnly);
  bool IsPasswordMode() const { return m_bPassword; }
  void SetPasswordMode(bool bPassword);
  char16_t GetPasswordChar() const { return m_cPasswordChar; }
  void SetPasswordChar(char16_t ch);
  const CDuiString& GetPromptText() const { return m_sPrompt; }
  void SetPromptText(const CDuiString& text);

  // Selection in UTF-16 units; end -1 means the end of the text.
  void SetSel(int start, int end);
  void SetSelAll() { SetSel(0, -1); }
  void GetSel(int* start, int* end) const;
  int GetCaretPos() const { return m_iCaret; }
  // Puts `text` in place of the selection, as typing would (limits apply).
  void ReplaceSel(const CDuiString& text);
  const std::u16string& GetComposition() const { return m_sComposition; }

  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  void PaintText(cairo_t* cr) override;

 private:
  RECT TextRect() const;
  PangoLayout* DisplayLayout();
  // x (pixels, from the start of the text) of UTF-16 index `index` of the text shown.
  int XOfIndex(PangoLayout* layout, const std::u16string& shown, int index) const;
  int IndexAtPoint(POINT pt);
  void EnsureCaretVisible();
  bool HasSelection() const { return m_iCaret != m_iAnchor; }
  void DeleteSelection();
  // Inserts at the caret (replacing the selection); false when nothing fitted.
  bool InsertText(std::u16string text);
  void MoveCaret(int index, bool extend);
  void Changed();
  std::u16string ShownText() const;
  void UpdateTextInputRect();

  int m_iCaret = 0;
  int m_iAnchor = 0;
  int m_iMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPassword = false;
  char16_t m_cPasswordChar = u'*';
  bool m_bDragging = false;
  int m_iScrollX = 0;
  std::u16string m_sComposition;
  int m_iCompositionCursor = 0;
  CDuiString m_sPrompt;
  DWORD m_dwPromptColor = 0xFFA7A6AA;
  DWORD m_dwSelectionColor = 0xFFB3D7FF;
  CTextLayout m_editLayout;
};
