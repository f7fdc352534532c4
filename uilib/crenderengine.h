// CRenderEngine: the drawing primitives every control paints with, on cairo
// and pango: filled and rounded rectangles, borders, lines, skin images
// (whole, a source part, nine-slice corners, faded) and text layouts aligned
// in a box. Colours are 0xAARRGGBB. UI thread only (uses the paint manager's
// image cache).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

class CPaintManagerUI;

class CRenderEngine {
 public:
  static void SetSourceColor(cairo_t* cr, DWORD color);
  // Adds a rectangle (rounded when rx, ry > 0) to the path; `inset` moves
  // every edge inwards (half a border width keeps strokes inside).
  static void RoundRectPath(cairo_t* cr, const RECT& rc, int rx, int ry, double inset = 0.0);
  static void DrawColor(cairo_t* cr, const RECT& rc, DWORD color, SIZE round = SIZE{});
  static void DrawBorder(cairo_t* cr, const RECT& rc, int size, DWORD color, SIZE round = SIZE{});
  static void DrawLine(cairo_t* cr, int x1, int y1, int x2, int y2, int width, DWORD color);
  // An image description: a skin file name, or attributes
  // file='a.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b' fade='0..255'.
  // `dest` is relative to rcItem. False when the image cannot be had.
  static bool DrawImageString(CPaintManagerUI* pm, cairo_t* cr, const RECT& rcItem, const CDuiString& image);
  // Draws a layout made by CTextLayout inside rc (clipped), aligned by the DT_* style.
  static void DrawText(cairo_t* cr, PangoLayout* layout, const RECT& rc, DWORD color, UINT style);
  // Pixel size of a layout's text.
  static SIZE GetTextSize(PangoLayout* layout);
};
