// CLabelUI: a control that shows one text: font, colours, alignment,
// padding, ellipsis, word wrap and optional width from the text. Class "Label".
// UI thread only.
#pragma once

#include "uilib/ccontrolui.h"
#include "uilib/ctextlayout.h"

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextStyle(UINT style);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetTextColor(DWORD color);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetDisabledTextColor(DWORD color);
  int GetFont() const { return m_iFont; }
  void SetFont(int index);
  const RECT& GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(const RECT& rc);
  bool IsAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool bAuto);

  void SetText(const CDuiString& text) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  void PaintText(cairo_t* cr) override;
  // The tooltip, else the whole text when it does not fit the text area.
  CDuiString GetHoverTip() override;

 protected:
  // The colour text is drawn in now (disabled, or the state's).
  virtual DWORD CurrentTextColor() const;
  void DrawTextIn(cairo_t* cr, const RECT& rc, DWORD color);

  UINT m_uTextStyle;
  DWORD m_dwTextColor = 0xFF333333;
  DWORD m_dwDisabledTextColor = 0xFFA7A6AA;
  int m_iFont = -1;
  RECT m_rcTextPadding;
  bool m_bAutoCalcWidth = false;
  CTextLayout m_textLayout;
};
