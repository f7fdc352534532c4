// Painting: a window renders to a PNG of its size with cairo/pango; Chinese
// text finds a font (no missing glyphs) and leaves ink where the label is;
// colours, rounded window regions and the hot look of a button under the
// mouse show up at the pixels where they belong.
#include <gtest/gtest.h>

#include "uilib/ctextlayout.h"
#include "uitestsupport.h"

namespace {

using uitest::CountPixelsNot;
using uitest::PixelAt;
using uitest::TestWnd;

class RenderTest : public uitest::UiTest {};

const char* const kPanel =
    "<Window><VerticalLayout bkcolor=\"#FFFFFFFF\">"
    "<Label name=\"title\" height=\"40\" text=\"墨凡托接单软件\" textcolor=\"#FF333333\" font=\"0\"/>"
    "<Label name=\"empty\" height=\"40\"/>"
    "<HorizontalLayout height=\"20\"><Control name=\"orange\" width=\"30\" bkcolor=\"#FFFF6A00\"/>"
    "<Control name=\"grey\" bkcolor=\"#FFF5F5F5\"/></HorizontalLayout>"
    "</VerticalLayout></Window>";

TEST_F(RenderTest, WindowWithChineseTextToPng) {
  TestWnd wnd(kPanel);
  HWND hwnd = Open(wnd, 300, 100);
  std::string png = Path("panel.png");
  ASSERT_TRUE(driver->RenderToPng(hwnd, png));
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(image));
  EXPECT_EQ(300, cairo_image_surface_get_width(image));
  EXPECT_EQ(100, cairo_image_surface_get_height(image));
  // the coloured strip: x 0..30 orange, the rest light grey, y 80..100
  EXPECT_EQ(0xFFFF6A00u, PixelAt(image, 15, 90));
  EXPECT_EQ(0xFFF5F5F5u, PixelAt(image, 200, 90));
  // ink where the title is, none where the empty label is
  EXPECT_GT(CountPixelsNot(image, RECT{0, 0, 300, 40}, 0xFFFFFFFF), 200);
  EXPECT_EQ(0, CountPixelsNot(image, RECT{0, 40, 300, 80}, 0xFFFFFFFF));
  cairo_surface_destroy(image);
}

TEST_F(RenderTest, ChineseTextFindsAFont) {
  TestWnd wnd(kPanel);
  Open(wnd, 300, 100);
  CTextLayout text;
  PangoLayout* layout = text.Get(&wnd.pm, u"墨凡托接单软件：新订单 #17", -1, 0, DT_SINGLELINE);
  ASSERT_NE(nullptr, layout);
  EXPECT_EQ(0, pango_layout_get_unknown_glyphs_count(layout));
  // 14 px text: one line, a little taller than the font size
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  EXPECT_GE(logical.height, 14);
  EXPECT_LE(logical.height, 28);
}

TEST_F(RenderTest, RoundedWindowRegionLeavesTheCornersTransparent) {
  TestWnd wnd("<Window><Control bkcolor=\"#FF2E7D32\"/></Window>");
  HWND hwnd = Open(wnd, 100, 60);
  // as the windows do in WM_SIZE: a region from (0,0) to (w+1,h+1), ellipse 16 x 16
  ::SetWindowRgn(hwnd, ::CreateRoundRectRgn(0, 0, 101, 61, 16, 16), TRUE);
  ASSERT_TRUE(wnd.pm.Render());
  cairo_surface_t* surface = wnd.pm.GetSurface();
  EXPECT_EQ(0u, PixelAt(surface, 0, 0));            // outside the rounding
  EXPECT_EQ(0xFF2E7D32u, PixelAt(surface, 50, 30));  // inside
  EXPECT_EQ(0xFF2E7D32u, PixelAt(surface, 50, 0));   // a straight edge is inside
}

TEST_F(RenderTest, ButtonShowsItsHotColourUnderTheMouse) {
  TestWnd wnd(
      "<Window><HorizontalLayout><Button name=\"b\" width=\"60\" bkcolor=\"#FFFFFFFF\" hotbkcolor=\"#FFE53935\"/>"
      "<Control/></HorizontalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 40);
  ASSERT_TRUE(wnd.pm.Render());
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(wnd.pm.GetSurface(), 5, 5));
  ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
  driver->PumpUntilIdle();
  EXPECT_EQ(0xFFE53935u, PixelAt(wnd.pm.GetSurface(), 5, 5));
  ::PostMessage(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(150, 20));
  driver->PumpUntilIdle();
  EXPECT_EQ(0xFFFFFFFFu, PixelAt(wnd.pm.GetSurface(), 5, 5));
}

TEST_F(RenderTest, OpenComboListIsDrawnAboveTheContent) {
  TestWnd wnd(
      "<Window><VerticalLayout><Combo name=\"c\" height=\"30\" itembkcolor=\"#FF123456\">"
      "<ListLabelElement text=\"甲\"/><ListLabelElement text=\"乙\"/></Combo>"
      "<Control bkcolor=\"#FF00FF00\"/></VerticalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 200);
  ASSERT_TRUE(wnd.pm.Render());
  // below the combo: the green control
  EXPECT_EQ(0xFF00FF00u, PixelAt(wnd.pm.GetSurface(), 190, 45));
  ASSERT_TRUE(driver->Click(hwnd, L"c"));
  // the list (two items of 30 px from y 31) covers it, in the item colour
  EXPECT_EQ(0xFF123456u, PixelAt(wnd.pm.GetSurface(), 190, 75));
  EXPECT_EQ(0xFF00FF00u, PixelAt(wnd.pm.GetSurface(), 190, 150));
}

}  // namespace
