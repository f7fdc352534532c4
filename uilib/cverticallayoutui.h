// CVerticalLayoutUI: items stacked top to bottom (fixed heights first, the
// rest stretched), with optional vertical scrolling. UI thread only.
#pragma once

#include "uilib/ccontainerui.h"

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};
