// CTextUI: a label whose text wraps over several lines. Class "Text".
// UI thread only.
#pragma once

#include "uilib/clabelui.h"

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;
};
