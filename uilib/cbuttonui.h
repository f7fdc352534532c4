// CButtonUI: a label that can be clicked. It shows a normal, hot (mouse
// over), pushed, focused or disabled look (images or colours) and notifies
// "click" when the mouse is pressed and released over it, or Space/Enter is
// pressed while it has the focus. Class "Button". UI thread only.
#pragma once

#include "uilib/clabelui.h"

class CButtonUI : public CLabelUI {
 public:
  enum : UINT {
    UISTATE_HOT = 0x01,
    UISTATE_PUSHED = 0x02,
    UISTATE_CAPTURED = 0x04,
  };

  CButtonUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  bool WantsFocus() const override { return true; }

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  void PaintBkColor(cairo_t* cr) override;
  void PaintStatusImage(cairo_t* cr) override;

  UINT GetButtonState() const { return m_uButtonState; }
  void SetNormalImage(const CDuiString& image);
  void SetHotImage(const CDuiString& image);
  void SetPushedImage(const CDuiString& image);
  void SetFocusedImage(const CDuiString& image);
  void SetDisabledImage(const CDuiString& image);
  void SetHotBkColor(DWORD color);
  void SetPushedBkColor(DWORD color);
  void SetDisabledBkColor(DWORD color);
  void SetHotTextColor(DWORD color);
  void SetPushedTextColor(DWORD color);

 protected:
  DWORD CurrentTextColor() const override;

  UINT m_uButtonState = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
  DWORD m_dwHotBkColor = 0;
  DWORD m_dwPushedBkColor = 0;
  DWORD m_dwDisabledBkColor = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
};
