// CTextUI: a word-wrapping label.
#include "uilib/ctextui.h"

#include <cwchar>

// Replaces the label's text style with word break alone, so wrapping is on by default.
CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPCTSTR CTextUI::GetClass() const { return L"Text"; }

void* CTextUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Text") == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}
