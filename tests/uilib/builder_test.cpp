// Layout files: read from a skin zip (written here with libzip) or a
// directory, <Window> attributes, fonts and per-class defaults, images,
// <Include>, custom controls from the builder callback, and bad input — a
// missing layout, malformed XML, a missing archive, unknown classes and
// attributes, a missing image — which gives a log line and a null or a
// smaller tree, never a crash.
#include <gtest/gtest.h>

#include <vector>

#include "uitestsupport.h"

namespace {

using uitest::TestWnd;

// Fixture that points CPaintManagerUI's resource path at the test's home directory and its archive
// at skin.mvt under that path, so tests write layouts into that archive before building. TearDown
// clears both static settings so no test inherits another's archive or path.
class BuilderTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The archive name set next is relative. The logged path in the huge-entry test shows it is
    // resolved against this resource path.
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(home()));
    CPaintManagerUI::SetResourceZip(L"skin.mvt");
  }
  // Undoes SetUp in reverse order and ends with the base TearDown, so the static resource settings
  // do not leak into later tests.
  void TearDown() override {
    CPaintManagerUI::SetResourceZip(L"");
    CPaintManagerUI::SetResourcePath(L"");
    UiTest::TearDown();
  }
  // Writes each name-to-content pair as an entry of skin.mvt in the home directory. Callers ASSERT
  // the result, so a failed write stops the test before any layout is read.
  bool WriteSkin(const std::map<std::string, std::string>& files) {
    return uitest::WriteZip(Path("skin.mvt"), files);
  }
};

// Covers every Window attribute the first test reads back, two fonts with one marked default, and
// a Default for Button. It has one Button that takes the defaults whole and one that overrides
// only height, so the order in which defaults and own attributes apply can be seen.
const char* const kLogin =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Window size=\"420,320\" caption=\"0,0,0,36\" sizebox=\"4,4,4,4\" roundcorner=\"4,4\" mininfo=\"400,300\">\n"
    "  <Font id=\"0\" name=\"WenQuanYi Micro Hei\" size=\"14\" default=\"true\"/>\n"
    "  <Font id=\"1\" name=\"WenQuanYi Micro Hei\" size=\"18\" bold=\"true\"/>\n"
    "  <Default name=\"Button\" value=\"height=&quot;32&quot; bkcolor=&quot;#FFFF6A00&quot;\"/>\n"
    "  <VerticalLayout name=\"root\" bkcolor=\"#FFFFFFFF\">\n"
    "    <Label name=\"login_version\" height=\"36\" font=\"1\" text=\"墨凡托接单软件 \"/>\n"
    "    <Combo name=\"accountcombo\" height=\"32\"/>\n"
    "    <Edit name=\"accountedit\" height=\"32\"/>\n"
    "    <Button name=\"loginBtn\" text=\"登录\"/>\n"
    "    <Button name=\"tall\" text=\"高\" height=\"40\"/>\n"
    "    <Control/>\n"
    "  </VerticalLayout>\n"
    "</Window>\n";

TEST_F(BuilderTest, LayoutFromTheSkinArchiveWithWindowAttributesFontsAndDefaults) {
  ASSERT_TRUE(WriteSkin({{"login.xml", kLogin}}));
  TestWnd wnd("login.xml");
  // no size given: the layout's <Window size> decides
  HWND hwnd = wnd.Create(nullptr, L"墨凡托接单软件登录", 0x96C80000, 0, 0, 0, 0, 0);
  ASSERT_NE(nullptr, hwnd);
  // Pumping lets the window handle the messages that create and size it before its client
  // rectangle is read.
  driver->PumpUntilIdle();
  RECT rc;
  ::GetClientRect(hwnd, &rc);
  EXPECT_EQ("0,0,420,320", uitest::Rect(rc));
  EXPECT_EQ("0,0,0,36", uitest::Rect(wnd.pm.GetCaptionRect()));
  EXPECT_EQ("4,4,4,4", uitest::Rect(wnd.pm.GetSizeBox()));
  EXPECT_EQ(4, wnd.pm.GetRoundCorner().cx);
  EXPECT_EQ(4, wnd.pm.GetRoundCorner().cy);
  EXPECT_EQ(400, wnd.pm.GetMinInfo().cx);
  // Index 1 is the second Font element. -1 asks for the default font, which is the size-14 one
  // marked default="true".
  EXPECT_EQ(18, wnd.pm.GetFontInfo(1)->iSize);
  EXPECT_TRUE(wnd.pm.GetFontInfo(1)->bBold);
  EXPECT_EQ(14, wnd.pm.GetFontInfo(-1)->iSize);
  ASSERT_NE(nullptr, wnd.Find("accountcombo"));
  EXPECT_STREQ(L"Combo", wnd.Find("accountcombo")->GetClass());
  EXPECT_EQ(CDuiString(L"墨凡托接单软件 "), wnd.Find("login_version")->GetText());
  // the Button defaults apply first; an attribute of its own wins
  EXPECT_EQ(32, wnd.Find("loginBtn")->GetFixedHeight());
  EXPECT_EQ(0xFFFF6A00u, wnd.Find("loginBtn")->GetBkColor());
  // tall sets its own height yet keeps the default bkcolor, so the Default value is applied
  // attribute by attribute, not replaced as a whole.
  EXPECT_EQ(40, wnd.Find("tall")->GetFixedHeight());
  EXPECT_EQ(0xFFFF6A00u, wnd.Find("tall")->GetBkColor());
}

// Three 50-pixel-wide controls side by side in the 150 by 40 window: x 0 to 49 is red, 50 to 99 is
// part, 100 to 149 is missing. Every sampled pixel below falls inside one of these bands.
TEST_F(BuilderTest, ImagesFromTheArchiveAndAMissingImage) {
  ASSERT_TRUE(WriteSkin({
      {"img.xml",
       "<Window><HorizontalLayout>"
       "<Control name=\"red\" width=\"50\" bkimage=\"images/red.png\"/>"
       "<Control name=\"part\" width=\"50\" bkimage=\"file='images/two.png' source='10,0,20,10'\"/>"
       "<Control name=\"missing\" width=\"50\" bkcolor=\"#FF00FF00\" bkimage=\"images/nothere.png\"/>"
       "</HorizontalLayout></Window>"},
      {"images/red.png", uitest::SolidPng(10, 10, 0xFFFF0000)},
      // 20 x 10: left half blue, right half green
      {"images/two.png", [] {
         cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
         cairo_t* cr = cairo_create(s);
         cairo_set_source_rgb(cr, 0, 0, 1);
         cairo_rectangle(cr, 0, 0, 10, 10);
         cairo_fill(cr);
         cairo_set_source_rgb(cr, 0, 1, 0);
         cairo_rectangle(cr, 10, 0, 10, 10);
         cairo_fill(cr);
         cairo_destroy(cr);
         std::string bytes;
         // cairo hands the encoded PNG over in chunks through the callback. Each chunk is appended
         // to bytes, passed as the closure pointer, so bytes holds the whole file when the call
         // returns.
         cairo_surface_write_to_png_stream(
             s,
             [](void* c, const unsigned char* d, unsigned int n) {
               static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
               return CAIRO_STATUS_SUCCESS;
             },
             &bytes);
         // The surface is destroyed only after the stream has read it.
         cairo_surface_destroy(s);
         return bytes;
       }()},
  }));
  TestWnd wnd("img.xml");
  Open(wnd, 150, 40);
  ASSERT_TRUE(wnd.pm.Render());
  cairo_surface_t* surface = wnd.pm.GetSurface();
  // the 10 x 10 image stretched over 50 x 40
  EXPECT_EQ(0xFFFF0000u, uitest::PixelAt(surface, 25, 20));
  // only the right (green) half of two.png was taken
  EXPECT_EQ(0xFF00FF00u, uitest::PixelAt(surface, 55, 5));
  // The sample near the far corner of part's band is still green. So the 10-pixel source slice was
  // stretched over the whole 50 by 40 control, not drawn once at its own size.
  EXPECT_EQ(0xFF00FF00u, uitest::PixelAt(surface, 95, 35));
  // the missing image leaves the background colour, and is logged once
  EXPECT_EQ(0xFF00FF00u, uitest::PixelAt(surface, 125, 20));
  // A second render, so the check below can show the missing image is reported once and not on
  // every paint.
  ASSERT_TRUE(wnd.pm.Render());
  std::string log = LogText();
  std::size_t first = log.find("\"images/nothere.png\" is not in the skin archive");
  ASSERT_NE(std::string::npos, first);
  // Searching again from just past the first match finds any repeat of the same message.
  EXPECT_EQ(std::string::npos, log.find("\"images/nothere.png\" is not in the skin archive", first + 1));
}

TEST_F(BuilderTest, LayoutFromADirectoryWhenNoArchiveIsSet) {
  // With no archive set, the builder reads layout files straight from the resource path. That path
  // is pointed at the skin subdirectory only after the file is written there.
  CPaintManagerUI::SetResourceZip(L"");
  pos::test::WriteFile(Path("skin/dir.xml"), "<Window><Label name=\"l\" text=\"目录\"/></Window>");
  CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(Path("skin")));
  CDialogBuilder builder;
  // Built with no paint manager or parent, the returned root is owned by the caller, hence
  // unique_ptr. The Label, the only child of Window, is the control that comes back.
  std::unique_ptr<CControlUI> control(builder.Create(L"dir.xml"));
  ASSERT_NE(nullptr, control);
  EXPECT_EQ(CDuiString(L"目录"), control->GetText());
}

// A container class of the program's own, as the order list is.
class CListOfOrders : public CVerticalLayoutUI {
 public:
  // Differs from a plain vertical layout only in its class name. The test tells it apart by
  // dynamic_cast.
  LPCTSTR GetClass() const override { return L"WaimaiOrderList"; }
};

class RecordingCallback : public IDialogBuilderCallback {
 public:
  // Records each class asked about, in order, and makes only the custom class. Returning null for
  // the rest lets the builder fall back to its own controls.
  CControlUI* CreateControl(LPCTSTR pstrClass) override {
    asked.push_back(CDuiString(pstrClass).ToUtf8());
    if (std::wcscmp(pstrClass, L"WaimaiOrderList") == 0) return new CListOfOrders();
    return nullptr;
  }
  std::vector<std::string> asked;
};

TEST_F(BuilderTest, TheCallbackIsAskedFirstAndMakesCustomControls) {
  ASSERT_TRUE(WriteSkin({{"main.xml",
                          "<Window><VerticalLayout>"
                          "<WaimaiOrderList name=\"orderlist\" childpadding=\"2\"><Label name=\"inside\"/>"
                          "</WaimaiOrderList><Button name=\"b\"/></VerticalLayout></Window>"}}));
  RecordingCallback callback;
  TestWnd wnd("main.xml", &callback);
  Open(wnd, 200, 200);
  // Built-in classes appear too, in document order with each parent before its children. So the
  // callback is consulted for every element before the builder's own lookup.
  EXPECT_EQ((std::vector<std::string>{"VerticalLayout", "WaimaiOrderList", "Label", "Button"}), callback.asked);
  CControlUI* list = wnd.Find("orderlist");
  ASSERT_NE(nullptr, list);
  EXPECT_NE(nullptr, dynamic_cast<CListOfOrders*>(list));
  // its attributes and children from the layout went into it
  EXPECT_EQ(2, static_cast<CContainerUI*>(list)->GetChildPadding());
  EXPECT_EQ(list, wnd.Find("inside")->GetParent());
  EXPECT_STREQ(L"Button", wnd.Find("b")->GetClass());
}

TEST_F(BuilderTest, RowsBuiltAgainFromOneLoadedLayoutIntoAParent) {
  ASSERT_TRUE(WriteSkin({{"main.xml", "<Window><VerticalLayout name=\"list\"/></Window>"},
                         {"row.xml",
                          "<Window><HorizontalLayout name=\"row\" height=\"30\">"
                          "<Button name=\"waimai_order_list_print\" text=\"打印\"/></HorizontalLayout></Window>"}}));
  TestWnd wnd("main.xml");
  Open(wnd, 200, 200);
  auto* list = static_cast<CContainerUI*>(wnd.Find("list"));
  CDialogBuilder builder;
  // The first call loads and parses row.xml. The second passes no file and builds again from the
  // layout this builder already holds. Each call adds a new row to list under the window's
  // manager.
  CControlUI* first = builder.Create(L"row.xml", nullptr, &wnd.pm, list);
  CControlUI* second = builder.Create(nullptr, &wnd.pm, list);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(2, list->GetCount());
  driver->PumpUntilIdle();
  // Rows are 30 high and stack in a 200-wide list, so the second row spans y 30 to 60.
  EXPECT_EQ("0,30,200,60", uitest::Rect(second->GetPos()));
  // each row finds its own button
  EXPECT_EQ(second, static_cast<CContainerUI*>(second)->FindSubControl(L"waimai_order_list_print")->GetParent());
}

TEST_F(BuilderTest, IncludeInsertsAnotherLayout) {
  ASSERT_TRUE(WriteSkin({{"outer.xml",
                          "<Window><VerticalLayout name=\"outer\"><Include source=\"part.xml\" count=\"3\"/>"
                          "</VerticalLayout></Window>"},
                         {"part.xml", "<Window><Label name=\"part\" height=\"10\"/></Window>"},
                         {"loop.xml", "<Window><VerticalLayout><Include source=\"loop.xml\"/></VerticalLayout></Window>"}}));
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> outer(builder.Create(L"outer.xml"));
  ASSERT_NE(nullptr, outer);
  // count="3" inserts part.xml three times, giving outer three Labels.
  EXPECT_EQ(3, static_cast<CContainerUI*>(outer.get())->GetCount());
  // a layout including itself stops, logged, instead of recursing for ever
  CDialogBuilder looping;
  std::unique_ptr<CControlUI> loop(looping.Create(L"loop.xml"));
  // A layout that includes itself still yields a tree. The builder stops at a depth limit and
  // leaves out the innermost include instead of failing the whole layout.
  EXPECT_NE(nullptr, loop);
  EXPECT_NE(std::string::npos, LogText().find("layouts deep, left out"));
}

TEST_F(BuilderTest, BadInputGivesALogLineAndNullOrLess) {
  ASSERT_TRUE(WriteSkin({
      {"broken.xml", "<Window><VerticalLayout><Label text=\"x\"></VerticalLayout></Window>"},
      {"odd.xml",
       "<Window><VerticalLayout name=\"root\"><Spinner name=\"spin\"><Label name=\"lost\"/></Spinner>"
       "<Label name=\"kept\" glitter=\"on\" height=\"tall\" text=\"留\"/></VerticalLayout></Window>"},
      {"empty.xml", "<Window size=\"100,100\"></Window>"},
      {"nowindow.xml", "<Label name=\"single\" text=\"单\"/>"},
  }));
  // One row per check: the layout to build, whether a control must come back, and text the log
  // must contain; null means no log check.
  struct Case {
    const wchar_t* layout;
    bool builds;
    const char* logged;
  };
  // odd.xml appears three times to check three separate log lines from one build, each still
  // giving a control. nowindow.xml shows that a root element other than Window still builds.
  const Case cases[] = {
      {L"absent.xml", false, "\"absent.xml\" is not in the skin archive"},
      {L"broken.xml", false, "\"broken.xml\" is not well-formed XML"},
      {L"empty.xml", false, "\"empty.xml\" holds no control"},
      {L"odd.xml", true, "unknown control class <Spinner>"},
      {L"odd.xml", true, "unknown attribute glitter=\"on\""},
      {L"odd.xml", true, "bad value for attribute height=\"tall\""},
      {L"nowindow.xml", true, nullptr},
  };
  for (const Case& c : cases) {
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> control(builder.Create(c.layout));
    // The layout name is streamed so a failure says which case it was.
    EXPECT_EQ(c.builds, control != nullptr) << CDuiString(c.layout).ToUtf8();
    if (c.logged) {
      EXPECT_NE(std::string::npos, LogText().find(c.logged)) << c.logged;
    }
  }
  // the unknown class is left out with its children; its siblings stay
  TestWnd wnd("odd.xml");
  Open(wnd, 100, 100);
  EXPECT_EQ(nullptr, wnd.Find("spin"));
  EXPECT_EQ(nullptr, wnd.Find("lost"));
  ASSERT_NE(nullptr, wnd.Find("kept"));
  EXPECT_EQ(CDuiString(L"留"), wnd.Find("kept")->GetText());
}

TEST_F(BuilderTest, AnEntryDeclaringAHugeSizeIsRefusedBeforeAnythingIsAllocated) {
  ASSERT_TRUE(WriteSkin({{"login.xml", kLogin}}));
  // Forge the uncompressed size of the one entry in both headers: 2 GiB.
  std::string zip = pos::test::ReadFile(Path("skin.mvt"));
  // Finds a header by its signature and overwrites the 4-byte uncompressed-size field at the given
  // offset from the start of that header.
  auto forge = [&](const std::string& signature, size_t sizeOffset) {
    const size_t at = zip.find(signature);
    ASSERT_NE(std::string::npos, at);
    zip.replace(at + sizeOffset, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  };
  // The ZIP format keeps the uncompressed size at offset 24 in a central directory header and at
  // offset 22 in a local header. Both are changed so the two headers agree on the forged size.
  forge(std::string("PK\x01\x02", 4), 24);  // central directory header
  forge(std::string("PK\x03\x04", 4), 22);  // local header
  pos::test::WriteFile(Path("skin.mvt"), zip);

  TestWnd wnd("login.xml");
  // The window still opens. Only the layout is refused, so root stays null.
  ASSERT_NE(nullptr, Open(wnd, 200, 100));
  EXPECT_EQ(nullptr, wnd.root);
  const std::string log = LogText();
  // The expected message names the archive's full path, the declared size and the 16777216-byte
  // limit, and says the entry was refused.
  EXPECT_NE(std::string::npos, log.find("\"login.xml\" in the skin archive " + Path("skin.mvt") +
                                        " declares 2147483647 bytes, more than the 16777216 a skin file may have; "
                                        "refused"))
      << log;
}

TEST_F(BuilderTest, AWindowSizeBeyondAnyScreenIsLimited) {
  // 30099 x 19200 would be a 2.3 GB paint surface (found by fuzzing).
  ASSERT_TRUE(WriteSkin({{"huge.xml",
                          "<Window size=\"30099,19200\" mininfo=\"9000,100\"><VerticalLayout/></Window>"}}));
  TestWnd wnd("huge.xml");
  // Width and height are zero as in the first test, so the size comes from the layout.
  HWND hwnd = wnd.Create(nullptr, L"大窗口", 0x96C80000, 0, 0, 0, 0, 0);
  ASSERT_NE(nullptr, hwnd);
  driver->PumpUntilIdle();
  RECT rc;
  ::GetClientRect(hwnd, &rc);
  // Each side is limited on its own: 30099 becomes 8192 and 19200 becomes 8192, without keeping
  // the aspect ratio.
  EXPECT_EQ("0,0,8192,8192", uitest::Rect(rc));
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Window attribute size=\"30099,19200\" in layout \"huge.xml\" is larger than "
                                        "8192 pixels a side; limited to that"))
      << log;
  // mininfo's width of 9000 is also over the limit and gets its own log line.
  EXPECT_NE(std::string::npos, log.find("Window attribute mininfo=\"9000,100\""));
  ::DestroyWindow(hwnd);
  driver->PumpUntilIdle();
}

TEST_F(BuilderTest, AMissingArchiveLeavesAWindowWithoutControls) {
  // No such file exists under the resource path, so opening the archive fails.
  CPaintManagerUI::SetResourceZip(L"nowhere.mvt");
  TestWnd wnd("login.xml");
  HWND hwnd = Open(wnd, 200, 100);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(nullptr, wnd.root);
  EXPECT_EQ(nullptr, wnd.Find("loginBtn"));
  // Clicking by name returns false when no control of that name exists.
  EXPECT_FALSE(driver->Click(hwnd, L"loginBtn"));
  EXPECT_TRUE(wnd.pm.Render());  // paints an empty window
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("nowhere.mvt cannot be opened"));
  // Two separate lines: one for the archive that could not be opened, and one for the window left
  // with nothing to attach.
  EXPECT_NE(std::string::npos, log.find("no control tree to attach"));
}

}  // namespace
