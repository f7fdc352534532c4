// COptionUI: groups, selection order and the selected look.
#include "uilib/coptionui.h"

#include <cwchar>
#include <vector>

#include "uilib/cpaintmanagerui.h"
#include "uilib/crenderengine.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

// Leaving the group on destruction keeps the manager's group list from holding a pointer to a
// deleted option.
COptionUI::~COptionUI() {
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const { return L"Option"; }

void* COptionUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Option") == 0) return this;
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // When the option moves to another manager, it leaves the old manager's group before the base
  // call replaces m_pManager.
  if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty()) {
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  }
  CButtonUI::SetManager(pManager, pParent, bInit);
  // The option joins the group of the new manager; with the same manager again, AddOptionGroup
  // ignores the duplicate.
  if (m_pManager && !m_sGroupName.IsEmpty()) {
    m_pManager->AddOptionGroup(m_sGroupName, this);
    if (m_bSelected) {
      // the option arriving selected wins over the group's earlier choice
      m_bSelected = false;
      Selected(true, false);
    }
  }
}

void COptionUI::SetGroup(const CDuiString& group) {
  if (group == m_sGroupName) return;
  // Leave the old group before joining the new one; an empty name means the option belongs to no
  // group.
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // Setting the current state again does nothing: no repaint, no group changes and no
  // notification.
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  Invalidate();
  if (!m_pManager) return;
  if (!m_sGroupName.IsEmpty()) {
    // Deselecting a grouped option touches no other member and sends no notification.
    if (!m_bSelected) return;
    if (const std::vector<CControlUI*>* group = m_pManager->GetOptionGroup(m_sGroupName)) {
      // Each other member is cleared with the same bTriggerEvent, but deselection returns before
      // notifying, so only this option sends "selectchanged".
      std::vector<CControlUI*> members = *group;
      for (CControlUI* member : members) {
        if (member == this) continue;
        // Members that are not options are skipped, because GetInterface returns null for them.
        if (auto* option = static_cast<COptionUI*>(member->GetInterface(L"Option"))) {
          option->Selected(false, bTriggerEvent);
        }
      }
    }
  }
  if (bTriggerEvent) m_pManager->SendNotify(this, L"selectchanged");
}

bool COptionUI::Activate() {
  // "click" goes out while the state is still the old one
  if (!CButtonUI::Activate()) return false;
  if (!m_sGroupName.IsEmpty()) {
    // For a grouped option, clicking the one already selected calls Selected(true), which returns
    // early, so the option stays selected and nothing is notified.
    Selected(true);
  } else {
    Selected(!m_bSelected);
  }
  return true;
}

void COptionUI::SetAttribute(const std::string& name, const std::string& value) {
  DWORD color;
  bool b;
  if (name == "group") {
    SetGroup(CDuiString::FromUtf8(value));
  } else if (name == "selected") {
    if (!uilib::ParseBool(value, &b)) {
      UI_LOG("bad selected \"" << value << "\" on option \"" << m_sName.ToUtf8() << "\"");
      return;
    }
    // Selection from markup sends no notification. If no manager is set yet, the group is not
    // updated until SetManager runs.
    Selected(b, false);
  } else if (name == "selectedimage") {
    m_sSelectedImage = CDuiString::FromUtf8(value);
    Invalidate();
  } else if (name == "selectedhotimage") {
    m_sSelectedHotImage = CDuiString::FromUtf8(value);
    Invalidate();
  } else if (name == "selectedbkcolor") {
    if (uilib::ParseColor(value, &color)) {
      m_dwSelectedBkColor = color;
      Invalidate();
    } else {
      UI_LOG("bad selectedbkcolor \"" << value << "\"");
    }
  } else if (name == "selectedtextcolor") {
    if (uilib::ParseColor(value, &color)) {
      m_dwSelectedTextColor = color;
      Invalidate();
    } else {
      UI_LOG("bad selectedtextcolor \"" << value << "\"");
    }
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

DWORD COptionUI::CurrentTextColor() const {
  // A selected text colour of 0 means none is set and the button's colours apply; a disabled
  // option always uses the base colours.
  if (IsEnabled() && m_bSelected && m_dwSelectedTextColor) return m_dwSelectedTextColor;
  return CButtonUI::CurrentTextColor();
}

void COptionUI::PaintBkColor(cairo_t* cr) {
  if (m_bSelected && m_dwSelectedBkColor && IsEnabled()) {
    // The selected background is drawn with the border rounding, so its corners match the
    // control's shape.
    CRenderEngine::DrawColor(cr, m_rcItem, m_dwSelectedBkColor, m_cxyBorderRound);
    return;
  }
  CButtonUI::PaintBkColor(cr);
}

void COptionUI::PaintStatusImage(cairo_t* cr) {
  if (m_bSelected) {
    // The selected hot image is used only in the hot state; otherwise the selected image is used;
    // with neither set, the button's own status images are painted.
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty()) {
      DrawImage(cr, m_sSelectedHotImage, m_rcItem);
      return;
    }
    if (!m_sSelectedImage.IsEmpty()) {
      DrawImage(cr, m_sSelectedImage, m_rcItem);
      return;
    }
  }
  CButtonUI::PaintStatusImage(cr);
}
