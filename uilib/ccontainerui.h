// CContainerUI: a control that holds other controls (its items): adding,
// inserting, removing, searching below itself, inset and child padding,
// optional vertical scrolling (mouse wheel and a thin scroll bar with a
// draggable thumb), hit testing and painting of the children.
//
// A plain container lays every item over its whole inner area; the vertical
// and horizontal layouts and the tab layout arrange them. Removed items are
// deleted once the current event is over (a control may remove the row it
// sits in from its own click). UI thread only.
#pragma once

#include <vector>

#include "uilib/ccontrolui.h"

class CContainerUI : public CControlUI {
 public:
  static constexpr int kScrollBarWidth = 8;

  CContainerUI();
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  void* GetInterface(LPCTSTR pstrName) override;

  // ---- items ----
  CControlUI* GetItemAt(int iIndex) const;
  int GetItemIndex(CControlUI* pControl) const;  // -1 when not an item here
  bool SetItemIndex(CControlUI* pControl, int iIndex);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  virtual bool Add(CControlUI* pControl);
  virtual bool AddAt(CControlUI* pControl, int iIndex);
  // Takes the item out; it is deleted unless bDoNotDestroy (then the caller owns it).
  virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
  virtual void RemoveAll();
  // The first control of this subtree (this one, then its items depth first)
  // with that name, or null.
  CControlUI* FindSubControl(const CDuiString& name);

  int GetTreeChildCount() const override { return GetCount(); }
  CControlUI* GetTreeChildAt(int i) const override { return GetItemAt(i); }
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;

  // ---- spacing ----
  const RECT& GetInset() const { return m_rcInset; }
  void SetInset(const RECT& rc);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int padding);
  bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  void SetMouseChildEnabled(bool bEnable) { m_bMouseChildEnabled = bEnable; }

  // ---- vertical scrolling ----
  void EnableScrollBar(bool bEnableVertical = true);
  bool IsVScrollEnabled() const { return m_bVScroll; }
  bool IsScrollBarShown() const { return m_bScrollBarShown; }
  SIZE GetScrollPos() const { return m_szScrollPos; }
  SIZE GetScrollRange() const { return m_szScrollRange; }
  // Clamped to the range; the items move at once.
  void SetScrollPos(SIZE szPos);
  void LineUp();
  void LineDown();
  void PageUp();
  void PageDown();
  int GetScrollStepSize() const { return m_nScrollStep; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(const std::string& name, const std::string& value) override;
  CControlUI* FindControlAt(POINT pt) override;
  void DoEvent(TEventUI& event) override;
  void DoPaint(cairo_t* cr, const RECT& rcPaint) override;

 protected:
  // The item rectangle minus the inset, and minus the scroll bar when shown.
  RECT GetInnerRect() const;
  // Places a float item at its fixed position relative to this control.
  void SetFloatPos(CControlUI* pControl);
  // Sets the range for content of `required` pixels shown in `inner` and
  // keeps the position inside it.
  void ProcessScrollBar(const RECT& inner, int required);
  RECT GetScrollBarRect() const;
  RECT GetThumbRect() const;
  void PaintScrollBar(cairo_t* cr);
  // Lays the visible items out one after another, top to bottom or left to
  // right: fixed sizes first, the rest shared among the stretchable items;
  // the cross size fills the inner area unless fixed. Vertical flows scroll
  // when enabled and the items need more room than there is.
  void ArrangeLinear(bool vertical);
  // Shares `space` among the stretchable sizes in `sizes` (-1 marks one),
  // honouring each one's minimum and maximum.
  static void DistributeStretch(std::vector<int>* sizes, const std::vector<int>& mins, const std::vector<int>& maxs,
                                int space);

  std::vector<CControlUI*> m_items;
  RECT m_rcInset;
  int m_iChildPadding = 0;
  bool m_bMouseChildEnabled = true;
  bool m_bVScroll = false;
  bool m_bScrollBarShown = false;
  SIZE m_szScrollPos;
  SIZE m_szScrollRange;
  int m_nScrollStep = 50;
  bool m_bThumbDrag = false;
  int m_nThumbGrab = 0;
  bool m_bThumbHot = false;
};
