// CProgressUI: a bar filled to its value between min and max (0 to 100 by
// default), drawn with a colour or an image; may show its text on top.
// Class "Progress". UI thread only.
#pragma once

#include "uilib/clabelui.h"

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int n);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int n);
  int GetValue() const { return m_nValue; }
  // Values outside min..max are held at the nearer end.
  void SetValue(int n);
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal);

  void SetAttribute(const std::string& name, const std::string& value) override;
  void PaintStatusImage(cairo_t* cr) override;

 private:
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  bool m_bHorizontal = true;
  DWORD m_dwForeColor = 0xFFFF6A00;
  CDuiString m_sForeImage;
};
