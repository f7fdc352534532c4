// PNG rendering of decoded printer output.
#include "printerrender.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>

namespace vprinter {
namespace {

// Every receipt surface has this width, and the centre and right alignment offsets of text and
// image lines are computed against it.
constexpr int kReceiptWidth = 576;
constexpr int kCharHeight = 24;  // dots of a normal-size line
constexpr int kCellWidth = 12;   // dots of a single-byte character
constexpr int kLineGap = 6;
const char* const kFont = "WenQuanYi Micro Hei";

// DrawText builds a fresh layout and font description on each call and frees both before
// returning. Double width and double height come from scaling one font by sx and sy, not from a
// larger font. grey sets equal red, green and blue, so 0 is black and 0.6 is the light grey used
// for hex lines.
void DrawText(cairo_t* cr, const std::string& text, double x, double y, double sx, double sy, double grey = 0) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(kFont);
  // The absolute size is 0.85 × 24 = 20.4 dots, in pango units, so glyphs sit inside the 24-dot
  // cell.
  pango_font_description_set_absolute_size(font, kCharHeight * PANGO_SCALE * 0.85);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  // save and restore keep the translation, scale and colour from reaching later drawing on the
  // same context.
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_set_source_rgb(cr, grey, grey, grey);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// A text line is as tall as its tallest run plus the gap, so a line with one double-height run
// takes 48 + 6 = 54 dots. An image takes one dot per row with no gap. Cut and hex lines take one
// normal line, 30 dots. Init and label-command lines take no space.
int LineHeight(const Line& l) {
  switch (l.kind) {
    case Line::kText: {
      int h = kCharHeight;
      for (const Run& r : l.runs) h = std::max(h, r.doubleHeight ? 2 * kCharHeight : kCharHeight);
      return h + kLineGap;
    }
    case Line::kImage:
      return static_cast<int>(l.imageRows.size());
    case Line::kCut:
    case Line::kHex:
      return kCharHeight + kLineGap;
    default:
      return 0;
  }
}

// Drawing takes two passes over the lines. The first sums LineHeight to size the surface. The
// second draws each line at a running y using the same LineHeight, so positions match that size.
// The margin is 16 dots: 8 above the first line and 8 below the last.
bool RenderReceipt(const Document& doc, const std::string& path) {
  int height = 16;
  for (const Line& l : doc.lines) height += LineHeight(l);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kReceiptWidth, std::max(height, 1));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);

  int y = 8;
  for (const Line& l : doc.lines) {
    const int lh = LineHeight(l);
    if (l.kind == Line::kText) {
      // Printers lay text out in fixed cells: 12 dots for a single-byte
      // character, 24 for a Chinese one, twice that at double width.
      auto cells = [](const Run& r) {
        int n = 0;
        for (unsigned char c : r.text)
          if (c < 0x80) n += 1;
          else if ((c & 0xC0) != 0x80) n += 2;
        return n * kCellWidth * (r.doubleWidth ? 2 : 1);
      };
      int total = 0;
      for (const Run& r : l.runs) total += cells(r);
      // With total 96, centred text starts at (576 − 96) / 2 = 240 and right-aligned text at 480.
      double x = l.align == 1 ? (kReceiptWidth - total) / 2.0 : l.align == 2 ? kReceiptWidth - total : 0;
      for (const Run& r : l.runs) {
        const int rh = r.doubleHeight ? 2 * kCharHeight : kCharHeight;
        const double sx = r.doubleWidth ? 2 : 1;
        // Each character is drawn on its own so that it advances by the fixed cell width rather
        // than by the font's own advance. Its byte length comes from the lead byte and is clamped
        // when the text ends mid-sequence.
        for (size_t i = 0; i < r.text.size();) {
          const unsigned char c = static_cast<unsigned char>(r.text[i]);
          size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
          len = std::min(len, r.text.size() - i);
          const int width = (c < 0x80 ? 1 : 2) * kCellWidth;
          // This offset puts the bottom of every run on the bottom of the line. On a 54-dot line,
          // a normal run (rh = 24) is drawn 24 dots below the line's top.
          DrawText(cr, r.text.substr(i, len), x, y + (lh - kLineGap - rh), sx, r.doubleHeight ? 2 : 1);
          x += width * sx;
          i += len;
        }
      }
    } else if (l.kind == Line::kImage) {
      // A 168-dot image centred on the paper starts at (576 − 168) / 2 = 204. Every row must hold
      // at least imageWidth entries.
      const int x0 = l.align == 1 ? (kReceiptWidth - l.imageWidth) / 2 : l.align == 2 ? kReceiptWidth - l.imageWidth : 0;
      cairo_set_source_rgb(cr, 0, 0, 0);
      // Each dark dot adds a 1×1 rectangle to the path, and one fill after the loop paints them
      // all.
      for (size_t r = 0; r < l.imageRows.size(); ++r)
        for (int x = 0; x < l.imageWidth; ++x)
          if (l.imageRows[r][static_cast<size_t>(x)]) cairo_rectangle(cr, x0 + x, y + static_cast<double>(r), 1, 1);
      cairo_fill(cr);
    } else if (l.kind == Line::kCut) {
      // A cut is a grey dashed line across the middle of its 30-dot slot. The dash is cleared
      // afterwards so later strokes are solid.
      const double dash[] = {6, 4};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_move_to(cr, 0, y + lh / 2.0);
      cairo_line_to(cr, kReceiptWidth, y + lh / 2.0);
      cairo_stroke(cr);
      cairo_set_dash(cr, nullptr, 0, 0);
    } else if (l.kind == Line::kHex) {
      // Hex lines show the line's own ToString in grey at the left edge.
      DrawText(cr, l.ToString(), 0, y, 1, 1, 0.6);
    }
    y += lh;
  }
  cairo_destroy(cr);
  // Returns true only when the PNG was written successfully.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool RenderLabel(const Document& doc, const std::string& path) {
  // Label size is 8 dots per mm, and a missing size counts as 1 mm. A 40 × 30 mm label becomes a
  // 320 × 240 surface.
  const int w = std::max(doc.labelWidthMm, 1) * 8;
  const int h = std::max(doc.labelHeightMm, 1) * 8;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
  // The half-dot offsets put the 1-dot grey frame on pixel centres, so it is drawn sharp.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  // Only label commands with decoded text are drawn. Each is placed at its x,y dot position, with
  // its multipliers used as the scale. Other commands leave no mark.
  for (const Line& l : doc.lines)
    if (l.kind == Line::kLabelCommand && !l.labelText.empty())
      DrawText(cr, l.labelText, l.x, l.y, l.xMul, l.yMul);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

// The label flag alone chooses the renderer.
bool RenderPng(const Document& document, const std::string& path) {
  return document.label ? RenderLabel(document, path) : RenderReceipt(document, path);
}

}  // namespace vprinter
