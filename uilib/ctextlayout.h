// CTextLayout: one control's Pango layout, kept between paints and rebuilt
// only when the text, font, width, style or password masking changed — so
// laying out and painting a window does not shape its texts again each time.
// UI thread only.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string>

#include "uilib/uidefs.h"

class CPaintManagerUI;

class CTextLayout {
 public:
  CTextLayout() = default;
  ~CTextLayout();
  CTextLayout(const CTextLayout&) = delete;
  CTextLayout& operator=(const CTextLayout&) = delete;

  // `font`: the manager's font id (-1: default). `width`: the box width in
  // pixels; used for word wrap, ellipsis and alignment. `style`: DT_* flags.
  // `mask`: when not 0, every code point shows as this character.
  PangoLayout* Get(CPaintManagerUI* pm, const std::u16string& text, int font, int width, UINT style,
                   char16_t mask = 0);
  void Reset();

 private:
  PangoLayout* layout_ = nullptr;
  PangoContext* context_ = nullptr;
  std::u16string text_;
  int font_ = -2;
  std::uint64_t fontGeneration_ = 0;
  int width_ = -1;
  UINT style_ = 0;
  char16_t mask_ = 0;
};
