// CCheckBoxUI: an option shown as a check box (a drawn box and tick unless
// the layout gives images). Class "CheckBox". UI thread only.
#pragma once

#include "uilib/coptionui.h"

class CCheckBoxUI : public COptionUI {
 public:
  CCheckBoxUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool bCheck, bool bTriggerEvent = false) { Selected(bCheck, bTriggerEvent); }
  void PaintStatusImage(cairo_t* cr) override;
};
