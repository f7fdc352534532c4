// CTabLayoutUI: pages on top of each other, one shown at a time. Selecting
// a page may notify "tabselect" (wParam: new index, lParam: old index).
// UI thread only.
#pragma once

#include "uilib/ccontainerui.h"

class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  int GetCurSel() const { return m_iCurSel; }
  // Shows page iIndex and hides the others; with bTriggerEvent the window
  // gets "tabselect". Selecting the shown page changes nothing and sends
  // nothing. False for an index out of range.
  bool SelectItem(int iIndex, bool bTriggerEvent = true);
  bool SelectItem(CControlUI* pControl, bool bTriggerEvent = true);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(const std::string& name, const std::string& value) override;

 private:
  int m_iCurSel = -1;
  int m_iInitSel = -1;  // "selectedid" from the layout, applied as pages arrive
};
