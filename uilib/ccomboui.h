// CComboUI: a drop-down choice. Its items (CListLabelElementUI) live in a
// list drawn above the window's content while it is open (an overlay of the
// paint manager). Choosing an item with the mouse notifies "itemclick"
// (sender: the item), with Enter in the open list "itemactivate", and then
// "itemselect" (sender: the combo, wParam: new index, lParam: old index);
// SelectItem notifies only when asked. The
// combo's text is the selected item's text, or whatever SetText wrote (a
// value that is not among the items). Class "Combo". UI thread only.
#pragma once

#include "uilib/ccontainerui.h"
#include "uilib/ctextlayout.h"
#include "uilib/ioverlayui.h"

class CListLabelElementUI;

class CComboUI : public CContainerUI, public IOverlayUI {
 public:
  CComboUI();
  ~CComboUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  bool WantsFocus() const override { return true; }

  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  int GetCurSel() const { return m_iCurSel; }
  // Selects item iIndex (-1: none; the text stays). With bTriggerEvent the
  // window gets "itemselect". Selecting the current item changes nothing.
  // False for an index out of range.
  bool SelectItem(int iIndex, bool bTriggerEvent = false);
  void SetText(const CDuiString& text) override;

  bool IsDropped() const { return m_bDropped; }
  // Opens the list (notifies "dropdown") / closes it without choosing.
  bool DropDown();
  void CloseDropDown();
  // Scrolls the open list so that item iIndex is in view.
  void EnsureItemVisible(int iIndex);
  int GetItemHeight(int iIndex) const;

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(cairo_t* cr, const RECT& rcPaint) override;
  void SetEnabled(bool bEnable = true) override;
  void SetVisible(bool bVisible = true) override;

  // IOverlayUI
  CControlUI* GetOverlayOwner() override { return this; }
  RECT GetOverlayRect() const override { return m_rcDrop; }
  void PaintOverlay(cairo_t* cr) override;
  bool OverlayEvent(TEventUI& event) override;
  void CloseOverlay() override;

 private:
  void Reindex();
  void LayoutDropList();
  int ItemAt(POINT pt) const;
  // Closes the list, tells about the item ("itemclick" or "itemactivate") and selects it.
  void Choose(int iIndex, bool byKeyboard);
  CListLabelElementUI* Element(int iIndex) const;

  int m_iCurSel = -1;
  bool m_bDropped = false;
  bool m_bHot = false;
  int m_iHotItem = -1;
  int m_iPressedItem = -1;
  RECT m_rcDrop;
  int m_iDropScroll = 0;
  int m_iDropContent = 0;
  SIZE m_szDropBox{0, 240};
  int m_iItemHeight = 30;
  int m_iItemFont = -1;
  RECT m_rcItemTextPadding{8, 0, 8, 0};
  DWORD m_dwItemTextColor = 0xFF333333;
  DWORD m_dwItemBkColor = 0xFFFFFFFF;
  DWORD m_dwItemHotBkColor = 0xFFF5F5F5;
  DWORD m_dwItemHotTextColor = 0;
  DWORD m_dwItemSelectedBkColor = 0xFFFFE8D9;
  DWORD m_dwItemSelectedTextColor = 0;
  DWORD m_dwArrowColor = 0xFF666666;
  DWORD m_dwTextColor = 0xFF333333;
  DWORD m_dwDisabledTextColor = 0xFFA7A6AA;
  int m_iFont = -1;
  RECT m_rcTextPadding{8, 0, 24, 0};
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sDisabledImage;
  CTextLayout m_textLayout;
};
