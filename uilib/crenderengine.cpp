// CRenderEngine: rectangles, borders, lines, images and text on cairo/pango.
#include "uilib/crenderengine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "uilib/cpaintmanagerui.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"

namespace {

// Draws source rectangle `s` of `image` scaled into destination `d`.
void DrawPart(cairo_t* cr, cairo_surface_t* image, const RECT& s, const RECT& d, double alpha) {
  // Empty parts are skipped, which also keeps the scale below from dividing by a zero width or
  // height.
  if (IsRectEmpty(s) || IsRectEmpty(d)) return;
  cairo_save(cr);
  cairo_rectangle(cr, d.left, d.top, RectWidth(d), RectHeight(d));
  cairo_clip(cr);
  cairo_translate(cr, d.left, d.top);
  // Example: a 10x10 source drawn into a 20x40 destination scales by 2 and 4; the offset below
  // puts the source's top left at the destination's top left.
  cairo_scale(cr, static_cast<double>(RectWidth(d)) / RectWidth(s), static_cast<double>(RectHeight(d)) / RectHeight(s));
  cairo_set_source_surface(cr, image, -s.left, -s.top);
  // PAD repeats the edge pixels outside the image, so filtering at the image's border does not
  // blend in transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (alpha >= 1.0) {
    cairo_paint(cr);
  } else {
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

}  // namespace

void CRenderEngine::SetSourceColor(cairo_t* cr, DWORD color) {
  // Each channel byte is divided by 255, so 255 becomes 1.0 and 128 about 0.502.
  cairo_set_source_rgba(cr, ColorR(color) / 255.0, ColorG(color) / 255.0, ColorB(color) / 255.0,
                        ColorA(color) / 255.0);
}

void CRenderEngine::RoundRectPath(cairo_t* cr, const RECT& rc, int rx, int ry, double inset) {
  double x = rc.left + inset;
  double y = rc.top + inset;
  double w = RectWidth(rc) - 2 * inset;
  double h = RectHeight(rc) - 2 * inset;
  if (w <= 0 || h <= 0) return;
  // Windows-style round corners give the ellipse's full width and height.
  double r = std::min({rx / 2.0, ry / 2.0, w / 2.0, h / 2.0});
  if (r <= 0.0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const double kPi = 3.14159265358979323846;
  // A new sub-path stops cairo from drawing a line from any current point to the first arc.
  cairo_new_sub_path(cr);
  // Corners go clockwise from the top right, a quarter turn each, and closing the path adds the
  // left edge.
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void CRenderEngine::DrawColor(cairo_t* cr, const RECT& rc, DWORD color, SIZE round) {
  // Fully transparent colours and empty rectangles draw nothing; save and restore keep the path
  // and source out of the caller's state.
  if (ColorA(color) == 0 || IsRectEmpty(rc)) return;
  cairo_save(cr);
  RoundRectPath(cr, rc, round.cx, round.cy);
  SetSourceColor(cr, color);
  cairo_fill(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawBorder(cairo_t* cr, const RECT& rc, int size, DWORD color, SIZE round) {
  if (size <= 0 || ColorA(color) == 0 || IsRectEmpty(rc)) return;
  cairo_save(cr);
  // Inset by half the width, the stroke, which is centred on the path, lies just inside rc: size 2
  // puts the path 1 pixel in and covers the outer 2 pixels.
  RoundRectPath(cr, rc, round.cx, round.cy, size / 2.0);
  SetSourceColor(cr, color);
  cairo_set_line_width(cr, size);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawLine(cairo_t* cr, int x1, int y1, int x2, int y2, int width, DWORD color) {
  if (width <= 0 || ColorA(color) == 0) return;
  cairo_save(cr);
  SetSourceColor(cr, color);
  cairo_set_line_width(cr, width);
  double off = (width % 2) ? 0.5 : 0.0;  // odd widths on pixel centres stay sharp
  // Example: width 1 at x 3 is drawn along 3.5 and fills exactly pixel column 3.
  cairo_move_to(cr, x1 + off, y1 + off);
  cairo_line_to(cr, x2 + off, y2 + off);
  cairo_stroke(cr);
  cairo_restore(cr);
}

bool CRenderEngine::DrawImageString(CPaintManagerUI* pm, cairo_t* cr, const RECT& rcItem, const CDuiString& image) {
  if (!pm || image.IsEmpty()) return false;
  std::string description = image.ToUtf8();
  std::string file = description;
  RECT source{};
  RECT dest = rcItem;
  RECT corner{};
  int fade = 255;
  // A description without '=' is taken whole as the file name.
  if (description.find('=') != std::string::npos) {
    std::vector<std::pair<std::string, std::string>> attrs;
    if (!uilib::ParseAttributeList(description, &attrs)) {
      UI_LOG("malformed image description: " << description);
      return false;
    }
    // With attributes, only file or res names the image; unknown names are ignored and a repeated
    // name overrides the earlier one.
    file.clear();
    for (const auto& [name, value] : attrs) {
      RECT r;
      if (name == "file" || name == "res") {
        file = value;
      } else if (name == "source" && uilib::ParseRect(value, &r)) {
        source = r;
      } else if (name == "dest" && uilib::ParseRect(value, &r)) {
        // Example: dest '0,0,10,10' on an item at left 100 and top 50 gives 100,50,110,60.
        dest = RECT{rcItem.left + r.left, rcItem.top + r.top, rcItem.left + r.right, rcItem.top + r.bottom};
      } else if (name == "corner" && uilib::ParseRect(value, &r)) {
        corner = r;
      } else if (name == "fade") {
        uilib::ParseInt(value, &fade);
      }
    }
  }
  cairo_surface_t* surface = pm->GetImage(CDuiString::FromUtf8(file));
  if (!surface) return false;
  int iw = cairo_image_surface_get_width(surface);
  int ih = cairo_image_surface_get_height(surface);
  // An empty source means the whole image; right and bottom are then cut to the image size.
  if (IsRectEmpty(source)) source = RECT{0, 0, iw, ih};
  source.right = std::min(source.right, iw);
  source.bottom = std::min(source.bottom, ih);
  // fade is clamped to 0..255, so 128 paints at about 0.502 opacity.
  double alpha = std::clamp(fade, 0, 255) / 255.0;
  // A non-zero value on any corner edge switches to nine slices.
  if (corner.left == 0 && corner.top == 0 && corner.right == 0 && corner.bottom == 0) {
    DrawPart(cr, surface, source, dest, alpha);
    return true;
  }
  // nine slices: the corners keep their size, the edges and middle stretch
  int sx[4] = {source.left, source.left + corner.left, source.right - corner.right, source.right};
  int sy[4] = {source.top, source.top + corner.top, source.bottom - corner.bottom, source.bottom};
  // Example: corners of 4 with a 16-pixel source and a 100-pixel destination give columns 0-4,
  // 4-12, 12-16 drawn to 0-4, 4-96, 96-100; a zero corner makes an empty slice that DrawPart
  // skips.
  int dx[4] = {dest.left, dest.left + corner.left, dest.right - corner.right, dest.right};
  int dy[4] = {dest.top, dest.top + corner.top, dest.bottom - corner.bottom, dest.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      DrawPart(cr, surface, RECT{sx[col], sy[row], sx[col + 1], sy[row + 1]},
               RECT{dx[col], dy[row], dx[col + 1], dy[row + 1]}, alpha);
    }
  }
  return true;
}

SIZE CRenderEngine::GetTextSize(PangoLayout* layout) {
  if (!layout) return SIZE{};
  PangoRectangle logical;
  // The logical extents, not the ink ones, are used, matching what DrawText aligns with.
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return SIZE{logical.width, logical.height};
}

void CRenderEngine::DrawText(cairo_t* cr, PangoLayout* layout, const RECT& rc, DWORD color, UINT style) {
  if (!layout || IsRectEmpty(rc) || ColorA(color) == 0) return;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  int x = rc.left;
  int y = rc.top;
  // With a layout width set, pango places the lines within that width itself, and only the
  // vertical placement is done here.
  if (pango_layout_get_width(layout) < 0) {
    // no box width given to pango: align here
    if (style & DT_CENTER) {
      // Example: rc 200 wide and text 80 wide give x at left + 60; wider text gets a negative
      // offset and is cut on both sides by the clip.
      x = rc.left + (RectWidth(rc) - logical.width) / 2;
    } else if (style & DT_RIGHT) {
      x = rc.right - logical.width;
    }
    // The logical rectangle may start away from the layout origin; subtracting its x puts the text
    // where it was computed to go.
    x -= logical.x;
  }
  if (style & DT_VCENTER) {
    // Example: rc 30 high and text 16 high give y at top + 7 by integer division.
    y = rc.top + (RectHeight(rc) - logical.height) / 2;
  } else if (style & DT_BOTTOM) {
    y = rc.bottom - logical.height;
  }
  cairo_save(cr);
  cairo_rectangle(cr, rc.left, rc.top, RectWidth(rc), RectHeight(rc));
  // The clip keeps text that overflows rc from painting outside it.
  cairo_clip(cr);
  SetSourceColor(cr, color);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}
