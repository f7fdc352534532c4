// CHorizontalLayoutUI: items side by side, left to right (fixed widths
// first, the rest stretched). UI thread only.
#pragma once

#include "uilib/ccontainerui.h"

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};
