// CTextLayout: a cached Pango layout per control text.
#include "uilib/ctextlayout.h"

#include "uilib/cpaintmanagerui.h"
#include "uilib/uiutf.h"

CTextLayout::~CTextLayout() { Reset(); }

void CTextLayout::Reset() {
  // The layout reference is dropped and every cached input forgotten, so the next Get builds a new
  // layout.
  if (layout_) g_object_unref(layout_);
  layout_ = nullptr;
  context_ = nullptr;
  text_.clear();
  // -2 matches no font id, the default -1 included.
  font_ = -2;
  fontGeneration_ = 0;
  width_ = -1;
  style_ = 0;
  mask_ = 0;
}

PangoLayout* CTextLayout::Get(CPaintManagerUI* pm, const std::u16string& text, int font, int width, UINT style,
                              char16_t mask) {
  if (!pm) return nullptr;
  PangoContext* context = pm->GetPangoContext();
  bool fresh = false;
  // A layout belongs to one Pango context, so a new context from the manager means a new layout.
  if (!layout_ || context_ != context) {
    Reset();
    layout_ = pango_layout_new(context);
    context_ = context;
    fresh = true;
  }
  // Each group below is applied again only when its own inputs changed or the layout is new.
  if (fresh || text != text_ || mask != mask_) {
    std::string shown;
    if (mask) {
      std::u16string masked;
      // One mask character per code point, so a surrogate pair shows as one: "ab" plus one emoji
      // gives three mask characters.
      for (std::size_t i = 0; i < text.size(); i = uilib::NextCodePoint(text, i)) masked.push_back(mask);
      shown = uilib::Utf16ToUtf8(masked);
    } else {
      shown = uilib::Utf16ToUtf8(text);
    }
    pango_layout_set_text(layout_, shown.c_str(), static_cast<int>(shown.size()));
    text_ = text;
    mask_ = mask;
  }
  // A new font generation from the manager re-reads the description even for the same font id.
  if (fresh || font != font_ || pm->GetFontGeneration() != fontGeneration_) {
    const TFontInfo* info = pm->GetFontInfo(font);
    pango_layout_set_font_description(layout_, info->desc);
    PangoAttrList* attrs = pango_attr_list_new();
    if (info->bUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    // The list replaces any earlier one, so a font without underline clears a previous underline.
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
    font_ = font;
    fontGeneration_ = pm->GetFontGeneration();
  }
  if (fresh || width != width_ || style != style_) {
    bool wrap = (style & DT_WORDBREAK) != 0;
    bool ellipsis = (style & DT_END_ELLIPSIS) != 0;
    // A width of 0 or less becomes 1 px, so wrapping and ellipsis still get a positive width.
    int w = width > 0 ? width : 1;
    if (wrap) {
      // Pango widths are in Pango units: 200 px becomes 200 * PANGO_SCALE.
      pango_layout_set_width(layout_, w * PANGO_SCALE);
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_single_paragraph_mode(layout_, FALSE);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    } else if (ellipsis) {
      pango_layout_set_width(layout_, w * PANGO_SCALE);
      pango_layout_set_single_paragraph_mode(layout_, TRUE);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
    } else {
      // -1 removes the width limit, so the text stays on one unwrapped line.
      pango_layout_set_width(layout_, -1);
      pango_layout_set_single_paragraph_mode(layout_, TRUE);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    }
    // DT_CENTER wins when both centre and right are set.
    pango_layout_set_alignment(layout_, (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                        : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
    width_ = width;
    style_ = style;
  }
  return layout_;
}
