// CVerticalLayoutUI: the top-to-bottom flow.
#include "uilib/cverticallayoutui.h"

#include <cwchar>

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayout"; }

void* CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"VerticalLayout") == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  // The base SetPos stores the new rectangle first, so ArrangeLinear(true) places the items inside
  // the rectangle just set rather than the old one.
  ArrangeLinear(true);
}
