// COptionUI: a button with a selected state. Options of one group behave as
// radio buttons (selecting one clears the others; clicking the selected one
// keeps it); an option without a group toggles. A click notifies "click"
// first and only then changes the state, which notifies "selectchanged"
// (for a group, only the option that became selected). Class "Option".
// UI thread only.
#pragma once

#include "uilib/cbuttonui.h"

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  const CDuiString& GetGroup() const { return m_sGroupName; }
  void SetGroup(const CDuiString& group);
  bool IsSelected() const { return m_bSelected; }
  // Changes the state; with bTriggerEvent the window gets "selectchanged".
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);

  bool Activate() override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  void PaintBkColor(cairo_t* cr) override;
  void PaintStatusImage(cairo_t* cr) override;

 protected:
  DWORD CurrentTextColor() const override;

  bool m_bSelected = false;
  CDuiString m_sGroupName;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwSelectedTextColor = 0;
};
