// CHorizontalLayoutUI: the left-to-right flow.
#include "uilib/chorizontallayoutui.h"

#include <cwchar>

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayout"; }

void* CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"HorizontalLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The base SetPos stores the new rectangle first, so ArrangeLinear(false) then places the
  // children inside that rectangle rather than inside the previous one.
  CControlUI::SetPos(rc, bNeedInvalidate);
  ArrangeLinear(false);
}
