// CListLabelElementUI: one item of a combo box's list — a text with an index,
// drawn in the combo's item colours (normal, hot, selected). Placed in an
// ordinary container instead, it notifies "itemclick" when pressed and
// "itemactivate" on a double click or Enter. Class "ListLabelElement".
// UI thread only.
#pragma once

#include "uilib/clabelui.h"

class CComboUI;

class CListLabelElementUI : public CLabelUI {
 public:
  CListLabelElementUI();
  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  int GetIndex() const { return m_iIndex; }
  void SetIndex(int index) { m_iIndex = index; }
  CComboUI* GetOwner() const { return m_pOwner; }
  void SetOwner(CComboUI* owner) { m_pOwner = owner; }
  bool IsSelected() const { return m_bSelected; }
  void SetSelected(bool bSelected);

  bool WantsFocus() const override { return m_pOwner == nullptr; }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  // Paints the item in its place in the drop-down list with the owner's colours.
  void DrawItem(cairo_t* cr, DWORD bkColor, DWORD textColor, int font, const RECT& textPadding);

 private:
  int m_iIndex = -1;
  CComboUI* m_pOwner = nullptr;
  bool m_bSelected = false;
};
