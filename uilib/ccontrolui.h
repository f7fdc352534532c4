// CControlUI: the base of every control — name, class, text, position and
// size rules (fixed, min/max, padding, float), visibility, enabled state,
// focus, background/border/colours/image, custom attributes, the layout
// attributes of the XML files, events and painting.
//
// Sizes: a fixed width or height of 0 means "stretch": the parent layout
// shares its free space among such children. A float control sits at its
// fixed position (relative to its parent) instead of in the flow.
//
// UI thread only. A control belongs to one paint manager once it is in a
// window's tree; a container deletes the controls it holds.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>

#include "uilib/cduistring.h"
#include "uilib/teventui.h"
#include "uilib/uidefs.h"

class CPaintManagerUI;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // ---- identity ----
  const CDuiString& GetName() const { return m_sName; }
  void SetName(const CDuiString& name) { m_sName = name; }
  // Short class name ("Control", "Button", "Option", ...), as the layouts spell it.
  virtual LPCTSTR GetClass() const;
  // This object when it is (or derives from) the named class, else null.
  virtual void* GetInterface(LPCTSTR pstrName);

  // ---- tree ----
  CPaintManagerUI* GetManager() const { return m_pManager; }
  CControlUI* GetParent() const { return m_pParent; }
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  // Children for searches and painting (containers override).
  virtual int GetTreeChildCount() const { return 0; }
  virtual CControlUI* GetTreeChildAt(int) const { return nullptr; }

  // ---- text ----
  virtual CDuiString GetText() const { return m_sText; }
  virtual void SetText(const CDuiString& text);
  const CDuiString& GetToolTip() const { return m_sToolTip; }
  void SetToolTip(const CDuiString& text) { m_sToolTip = text; }
  // What a tooltip over the control shows (empty: none): the "tooltip"
  // attribute; controls with text add their whole text when it is cut off.
  virtual CDuiString GetHoverTip() { return m_sToolTip; }

  // ---- position and size ----
  const RECT& GetPos() const { return m_rcItem; }
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  int GetWidth() const { return RectWidth(m_rcItem); }
  int GetHeight() const { return RectHeight(m_rcItem); }
  int GetX() const { return m_rcItem.left; }
  int GetY() const { return m_rcItem.top; }
  const RECT& GetPadding() const { return m_rcPadding; }
  void SetPadding(const RECT& rc);
  SIZE GetFixedXY() const { return m_cXY; }
  void SetFixedXY(SIZE xy);
  int GetFixedWidth() const { return m_cxyFixed.cx; }
  void SetFixedWidth(int cx);
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_cxyMin.cx; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return m_cxyMax.cx; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return m_cxyMin.cy; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMaxHeight(int cy);
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool bFloat);
  // The size this control asks of its parent (0: stretch).
  virtual SIZE EstimateSize(SIZE szAvailable);

  // ---- state ----
  // Visible itself and inside visible parents.
  bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  bool IsOwnVisible() const { return m_bVisible; }
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool bEnable = true);
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  void SetMouseEnabled(bool bEnable) { m_bMouseEnabled = bEnable; }
  bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
  void SetKeyboardEnabled(bool bEnable) { m_bKeyboardEnabled = bEnable; }
  // Can this control hold the keyboard focus (edits, buttons)?
  virtual bool WantsFocus() const { return false; }
  bool IsFocused() const;
  virtual void SetFocus();

  // ---- looks ----
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD color);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD color);
  DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
  void SetFocusBorderColor(DWORD color);
  int GetBorderSize() const { return m_nBorderSize; }
  void SetBorderSize(int size);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE round);
  const CDuiString& GetBkImage() const { return m_sBkImage; }
  void SetBkImage(const CDuiString& image);

  // ---- custom attributes and user data ----
  void AddCustomAttribute(const CDuiString& name, const CDuiString& value);
  // The value, or an empty string when the attribute is not there.
  CDuiString GetCustomAttribute(const CDuiString& name) const;
  bool HasCustomAttribute(const CDuiString& name) const { return m_mCustomAttributes.count(name) != 0; }
  bool RemoveCustomAttribute(const CDuiString& name);
  const CDuiString& GetUserData() const { return m_sUserData; }
  void SetUserData(const CDuiString& data) { m_sUserData = data; }
  std::uintptr_t GetTag() const { return m_pTag; }
  void SetTag(std::uintptr_t tag) { m_pTag = tag; }

  // ---- layout-file attributes (UTF-8 names and values) ----
  // An unknown name or a malformed value is logged and ignored.
  virtual void SetAttribute(const std::string& name, const std::string& value);
  void ApplyAttributeList(const std::string& list);

  // ---- searching ----
  // The deepest visible, mouse-enabled control at `pt` (client coordinates)
  // in this subtree, or null.
  virtual CControlUI* FindControlAt(POINT pt);

  // ---- invalidation and layout ----
  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void ClearUpdateNeeded() { m_bUpdateNeeded = false; }
  // Lay this control out again (its own children) at the next paint.
  void NeedUpdate();
  // Lay the parent out again: this control's size or visibility changed.
  void NeedParentUpdate();

  // ---- events and painting ----
  // Does the control's action (a button's click); false when disabled or hidden.
  virtual bool Activate();
  virtual void DoEvent(TEventUI& event);
  virtual void DoPaint(cairo_t* cr, const RECT& rcPaint);
  virtual void PaintBkColor(cairo_t* cr);
  virtual void PaintBkImage(cairo_t* cr);
  virtual void PaintStatusImage(cairo_t* cr);
  virtual void PaintText(cairo_t* cr);
  virtual void PaintBorder(cairo_t* cr);
  // Called once, when the control first joins a manager's tree.
  virtual void DoInit() {}

 protected:
  // Draws an image description ("file.png" or "file='a.png' source='...'") into rc.
  bool DrawImage(cairo_t* cr, const CDuiString& image, const RECT& rc);

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName;
  CDuiString m_sText;
  CDuiString m_sToolTip;
  CDuiString m_sUserData;
  std::uintptr_t m_pTag = 0;
  bool m_bInited = false;
  bool m_bUpdateNeeded = true;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFloat = false;
  RECT m_rcItem;
  RECT m_rcPadding;
  SIZE m_cXY;
  SIZE m_cxyFixed;
  SIZE m_cxyMin;
  SIZE m_cxyMax{9999, 9999};
  DWORD m_dwBackColor = 0;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  int m_nBorderSize = 0;
  SIZE m_cxyBorderRound;
  CDuiString m_sBkImage;
  std::map<CDuiString, CDuiString> m_mCustomAttributes;
};
