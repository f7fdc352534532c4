// Layout of the toolkit: sizes of nested vertical and horizontal layouts with
// fixed and stretched children, min/max limits, padding, inset, child
// padding, floats, scrolling, and that a window is laid out again only when
// something changed. Every expected rectangle is worked out in the comments.
#include <gtest/gtest.h>

#include "uitestsupport.h"

namespace {

using uitest::Rect;
using uitest::TestWnd;

class LayoutTest : public uitest::UiTest {};

TEST_F(LayoutTest, NestedFixedAndStretchedChildren) {
  // window 400 x 300; root inset 10 → inner 10,10..390,290 (380 x 280).
  // Column: 50 fixed, a stretched row, 40 fixed, child padding 5 twice:
  // the row gets 280 - 50 - 40 - 10 = 180 → y 65..245; footer 250..290.
  // Row (inner 10..390): 100 fixed, stretch, 60 fixed, child padding 4 twice:
  // the middle gets 380 - 160 - 8 = 212 → x 114..326; last 330..390.
  TestWnd wnd(
      "<Window><VerticalLayout name=\"root\" inset=\"10,10,10,10\" childpadding=\"5\">"
      "<Control name=\"header\" height=\"50\"/>"
      "<HorizontalLayout name=\"row\" childpadding=\"4\">"
      "<Control name=\"left\" width=\"100\"/><Control name=\"middle\"/><Control name=\"right\" width=\"60\"/>"
      "</HorizontalLayout>"
      "<Control name=\"footer\" height=\"40\"/>"
      "</VerticalLayout></Window>");
  Open(wnd, 400, 300);
  EXPECT_EQ("0,0,400,300", Rect(wnd.Find("root")->GetPos()));
  EXPECT_EQ("10,10,390,60", Rect(wnd.Find("header")->GetPos()));
  EXPECT_EQ("10,65,390,245", Rect(wnd.Find("row")->GetPos()));
  EXPECT_EQ("10,250,390,290", Rect(wnd.Find("footer")->GetPos()));
  EXPECT_EQ("10,65,110,245", Rect(wnd.Find("left")->GetPos()));
  EXPECT_EQ("114,65,326,245", Rect(wnd.Find("middle")->GetPos()));
  EXPECT_EQ("330,65,390,245", Rect(wnd.Find("right")->GetPos()));
}

TEST_F(LayoutTest, StretchedChildrenKeepTheirMinimumAndMaximum) {
  // 300 px for three stretched children: an even share is 100. The first may
  // be at most 50, the second at least 200; the third takes what is left:
  // 300 - 50 - 200 = 50.
  TestWnd wnd(
      "<Window><VerticalLayout>"
      "<Control name=\"a\" maxheight=\"50\"/><Control name=\"b\" minheight=\"200\"/><Control name=\"c\"/>"
      "</VerticalLayout></Window>");
  Open(wnd, 100, 300);
  EXPECT_EQ("0,0,100,50", Rect(wnd.Find("a")->GetPos()));
  EXPECT_EQ("0,50,100,250", Rect(wnd.Find("b")->GetPos()));
  EXPECT_EQ("0,250,100,300", Rect(wnd.Find("c")->GetPos()));
}

TEST_F(LayoutTest, OddSpaceIsSharedWithoutGaps) {
  // 100 px for three stretched children: 33 each, the spare pixel to the first.
  TestWnd wnd(
      "<Window><HorizontalLayout><Control name=\"a\"/><Control name=\"b\"/><Control name=\"c\"/>"
      "</HorizontalLayout></Window>");
  Open(wnd, 100, 20);
  EXPECT_EQ("0,0,34,20", Rect(wnd.Find("a")->GetPos()));
  EXPECT_EQ("34,0,67,20", Rect(wnd.Find("b")->GetPos()));
  EXPECT_EQ("67,0,100,20", Rect(wnd.Find("c")->GetPos()));
}

TEST_F(LayoutTest, PaddingFixedWidthAndHiddenChildren) {
  // First child: padding 5,6,7,8 → x 5..(200-7)=193, y 6..36 (height 30);
  // the hidden one takes no room; the next starts after the bottom padding
  // 8 → y 44, and its fixed width 80 keeps it at 0..80.
  TestWnd wnd(
      "<Window><VerticalLayout>"
      "<Control name=\"a\" height=\"30\" padding=\"5,6,7,8\"/>"
      "<Control name=\"hidden\" height=\"500\" visible=\"false\"/>"
      "<Control name=\"b\" height=\"20\" width=\"80\"/>"
      "</VerticalLayout></Window>");
  Open(wnd, 200, 200);
  EXPECT_EQ("5,6,193,36", Rect(wnd.Find("a")->GetPos()));
  EXPECT_EQ("0,44,80,64", Rect(wnd.Find("b")->GetPos()));
  // showing the hidden one pushes b down by 500
  wnd.Find("hidden")->SetVisible(true);
  driver->PumpUntilIdle();
  EXPECT_EQ("0,544,80,564", Rect(wnd.Find("b")->GetPos()));
}

TEST_F(LayoutTest, FloatSitsAtItsPositionOutsideTheFlow) {
  // The float is placed at 20,30 inside its parent (which starts at 0,50),
  // 100 x 50; the flow ignores it, so "after" still starts at the top.
  TestWnd wnd(
      "<Window><VerticalLayout><Control height=\"50\"/>"
      "<VerticalLayout name=\"box\">"
      "<Control name=\"float\" float=\"true\" pos=\"20,30,120,80\"/>"
      "<Control name=\"after\" height=\"10\"/>"
      "</VerticalLayout></VerticalLayout></Window>");
  Open(wnd, 300, 200);
  EXPECT_EQ("20,80,120,130", Rect(wnd.Find("float")->GetPos()));
  EXPECT_EQ("0,50,300,60", Rect(wnd.Find("after")->GetPos()));
  // a float is on top of the flow for the mouse
  EXPECT_EQ(wnd.Find("float"), wnd.pm.FindControl(POINT{25, 55 + 2 + 30}));
}

TEST_F(LayoutTest, LaysOutAgainOnlyWhenSomethingChanged) {
  TestWnd wnd(
      "<Window><VerticalLayout><Label name=\"label\" height=\"30\" text=\"一\"/><Control name=\"rest\"/>"
      "</VerticalLayout></Window>");
  Open(wnd, 200, 100);
  std::uint64_t layouts = wnd.pm.GetLayoutCount();
  std::uint64_t paints = wnd.pm.GetPaintCount();
  // nothing changed: neither layout nor paint
  driver->PumpUntilIdle();
  EXPECT_EQ(layouts, wnd.pm.GetLayoutCount());
  EXPECT_EQ(paints, wnd.pm.GetPaintCount());
  // a new text is painted but needs no layout
  wnd.Find("label")->SetText(L"二");
  driver->PumpUntilIdle();
  EXPECT_EQ(layouts, wnd.pm.GetLayoutCount());
  EXPECT_EQ(paints + 1, wnd.pm.GetPaintCount());
  // a new height does
  wnd.Find("label")->SetFixedHeight(60);
  driver->PumpUntilIdle();
  EXPECT_EQ(layouts + 1, wnd.pm.GetLayoutCount());
  EXPECT_EQ("0,60,200,100", Rect(wnd.Find("rest")->GetPos()));
}

TEST_F(LayoutTest, ResizingTheWindowLaysItOutAgain) {
  TestWnd wnd("<Window><HorizontalLayout><Control name=\"a\" width=\"50\"/><Control name=\"b\"/>"
              "</HorizontalLayout></Window>");
  HWND hwnd = Open(wnd, 200, 100);
  ::SetWindowPos(hwnd, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER);
  driver->PumpUntilIdle();
  EXPECT_EQ("50,0,300,120", Rect(wnd.Find("b")->GetPos()));
  EXPECT_EQ(SIZE_RESTORED, wnd.sizes.back());
}

TEST_F(LayoutTest, VerticalScrollingWithPositionWheelAndLimits) {
  // Ten rows of 50 px in 200 px: 500 - 200 = 300 of scroll range; the bar
  // takes 8 px of the width. The wheel moves 50 px per notch.
  std::string rows;
  for (int i = 0; i < 10; ++i) rows += "<Control name=\"r" + std::to_string(i) + "\" height=\"50\"/>";
  TestWnd wnd("<Window><VerticalLayout name=\"list\" vscrollbar=\"true\">" + rows + "</VerticalLayout></Window>");
  Open(wnd, 100, 200);
  auto* list = static_cast<CContainerUI*>(wnd.Find("list"));
  EXPECT_EQ(300, list->GetScrollRange().cy);
  EXPECT_EQ("0,0,92,50", Rect(wnd.Find("r0")->GetPos()));
  list->SetScrollPos(SIZE{0, 100});
  EXPECT_EQ("0,-100,92,-50", Rect(wnd.Find("r0")->GetPos()));
  EXPECT_EQ("0,0,92,50", Rect(wnd.Find("r2")->GetPos()));
  // one notch towards the user scrolls down
  ASSERT_TRUE(driver->Wheel(wnd.Find("r3"), -1));
  EXPECT_EQ(150, list->GetScrollPos().cy);
  list->SetScrollPos(SIZE{0, 1000});
  EXPECT_EQ(300, list->GetScrollPos().cy);
  list->SetScrollPos(SIZE{0, -5});
  EXPECT_EQ(0, list->GetScrollPos().cy);
  // removing rows shrinks the range and keeps the position inside it
  list->SetScrollPos(SIZE{0, 300});
  for (int i = 0; i < 6; ++i) list->RemoveAt(0);
  driver->PumpUntilIdle();
  EXPECT_EQ(0, list->GetScrollRange().cy);
  EXPECT_EQ(0, list->GetScrollPos().cy);
}

TEST_F(LayoutTest, WheelOverANonScrollingChildScrollsTheListAroundIt) {
  std::string rows;
  for (int i = 0; i < 6; ++i) {
    rows += "<HorizontalLayout height=\"50\"><Button name=\"b" + std::to_string(i) + "\" text=\"x\"/></HorizontalLayout>";
  }
  TestWnd wnd("<Window><VerticalLayout name=\"list\" vscrollbar=\"true\">" + rows + "</VerticalLayout></Window>");
  Open(wnd, 100, 100);
  ASSERT_TRUE(driver->Wheel(wnd.Find("b0"), -2));
  EXPECT_EQ(100, static_cast<CContainerUI*>(wnd.Find("list"))->GetScrollPos().cy);
}

}  // namespace
