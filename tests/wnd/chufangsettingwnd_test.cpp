// The kitchen printer editor on its own: the window in add and edit mode
// answered as an operator would (addresses accepted and rejected, the error
// mark, categories, keys), its close codes, its caption hit test and its
// drawing.
#include "wnd/cchufangsettingwnd.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/sqlitefile.h"
#include "tool/goodscategories.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "uilib/uitestsupport.h"

namespace {

// Minimal owner layout: a white vertical layout with one label, enough to give the editor a real
// parent window to open over.
const char* const kOwnerLayout =
    "<Window size=\"800,600\"><VerticalLayout bkcolor=\"#FFFFFFFF\"><Label text=\"主窗口\"/></VerticalLayout></Window>";

// Fixture state at the start of each test: no stored kitchen printers, settings loaded, exactly
// three goods categories (ids 5, 7, 9, added in that order) and an open 800×600 owner window.
class ChufangEditorTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    CPaintManagerUI::SetResourceZip(L"");
    // Layouts are read from the skin folder of the source tree, so the editor builds from the XML
    // checked in beside the code.
    CPaintManagerUI::SetResourcePath(CDuiString::FromUtf8(std::string(POS_SOURCE_DIR) + "/skin/"));
    // Every stored printer is removed by its date key, so rows left by an earlier test cannot
    // change the counts and row lists asserted here.
    for (const pos::ChufangPrinter& p : pos::GetChufangPrinters()) pos::DeleteChufangPrinter(p.date);
    pos::LoadSettings();
    // The editor builds one category row per entry of this list, in this order; that is why the
    // tests can reach category 5, 7 and 9 as rows 0, 1 and 2.
    pos::ClearGoodsCategories();
    pos::AddGoodsCategory("5", "【小馆】热菜");
    pos::AddGoodsCategory("7", "【小馆】凉菜");
    pos::AddGoodsCategory("9", "【粥铺】粥品");
    owner = std::make_unique<uitest::TestWnd>(kOwnerLayout);
    // The returned handle becomes the parent of every editor that RunEditor creates.
    ownerHwnd = Open(*owner, 800, 600);
  }
  void TearDown() override {
    // The owner is destroyed and its queued messages pumped before the TestWnd object is freed and
    // the base teardown runs.
    if (::IsWindow(ownerHwnd)) ::DestroyWindow(ownerHwnd);
    driver->PumpUntilIdle();
    owner.reset();
    UiTest::TearDown();
  }

  // Opens the editor as the settings page does and runs `operate` on it
  // inside its modal loop; returns ShowModal's result.
  UINT RunEditor(int mode, const std::string& key, const std::function<void(HWND)>& operate) {
    auto* editor = new CChufangSettingWnd(mode);
    // The key is set only in edit mode; in add mode the `key` argument is ignored.
    if (mode == CChufangSettingWnd::kModeEdit) editor->SetKey(key);
    HWND modal = editor->Create(ownerHwnd, CDuiString(), UI_WNDSTYLE_DIALOG, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    // A failed Create is recorded as a test failure and 0 is returned, a code none of the tests
    // expect from a real close.
    EXPECT_NE(nullptr, modal);
    if (!modal) return 0;
    editor->SetIcon(101);
    editor->CenterWindow();
    // The callback is registered before ShowModal so that it runs once the modal loop has started,
    // with the editor's HWND as its argument.
    driver->OnNextModal(operate);
    return editor->ShowModal();
  }

  static CControlUI* Find(HWND modal, const char* name) {
    return CUiTestDriver::Find(modal, CDuiString::FromUtf8(name));
  }
  static COptionUI* Option(HWND modal, const char* name) {
    CControlUI* c = Find(modal, name);
    // A missing control gives null, as does a control that answers no Option interface.
    return c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  }
  static CContainerUI* Area(HWND modal) {
    return static_cast<CContainerUI*>(Find(modal, "chufang_setting_fenlei_xuanze_area")->GetInterface(L"Container"));
  }
  static CControlUI* CategoryBox(HWND modal, int i) {
    // Row i of the category area; each row holds the checkbox of one category.
    auto* row = static_cast<CContainerUI*>(Area(modal)->GetItemAt(i)->GetInterface(L"Container"));
    // The checkbox is looked up inside row i only, so each index reaches exactly that category's
    // box.
    return row->FindSubControl(L"chufang_setting_fenleli_xuanze_checkbox");
  }
  void SetIp(HWND modal, const std::u16string& text) {
    // The field is emptied directly first, so text already there (the stored address in edit mode)
    // is replaced rather than appended to.
    static_cast<CEditUI*>(Find(modal, "chufang_setting_ip")->GetInterface(L"Edit"))->SetText(CDuiString());
    // For an empty target nothing is typed and the field stays cleared.
    if (!text.empty()) {
      EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_ip", text));
    }
  }

  std::vector<std::vector<std::string>> StoredPrinters() {
    // The database file is read directly, so the tests check what was written to disk; columns
    // come as date, name, ip, guige, fendan, fenlei, fenlei_ids, lowest id first.
    pos::test::SqliteFile db(Path("db/pos.db"));
    return db.Rows("SELECT date, name, ip, guige, fendan, fenlei, fenlei_ids FROM pos_chufang_printer ORDER BY id");
  }

  std::unique_ptr<uitest::TestWnd> owner;
  HWND ownerHwnd = nullptr;
};

TEST_F(ChufangEditorTest, AddModeStartsEmptyAndStoresATrimmedAddress) {
  // Seconds bracketing the save; the generated key in rows[0][0] must fall between before and
  // after.
  const long long before = static_cast<long long>(std::time(nullptr));
  const UINT code = RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
    // The editor's window class is UIChufangSettingFrame, so a lookup by class must find this very
    // window.
    EXPECT_EQ(::FindWindow(L"UIChufangSettingFrame", nullptr), modal);
    EXPECT_EQ(Find(modal, "chufang_setting_title")->GetText().ToUtf8(), "新建厨房打印机");
    EXPECT_EQ(Find(modal, "chufang_setting_name")->GetText().ToUtf8(), "");
    EXPECT_EQ(Find(modal, "chufang_setting_ip")->GetText().ToUtf8(), "");
    EXPECT_FALSE(Find(modal, "chufang_setting_ip_error")->IsOwnVisible());
    // Index 0 of the paper combo is what is stored as "58" once saved.
    EXPECT_EQ(static_cast<CComboUI*>(Find(modal, "chufang_setting_guige")->GetInterface(L"Combo"))->GetCurSel(), 0);
    EXPECT_FALSE(Option(modal, "chufang_setting_fendan")->IsSelected());
    EXPECT_FALSE(Option(modal, "chufang_setting_fenlei")->IsSelected());
    // One row per category, none ticked; the block is 30 px per category
    // plus its title row.
    ASSERT_EQ(Area(modal)->GetCount(), 3);
    // 3 categories × 30 px, plus 30 px for the title row, gives 120.
    EXPECT_EQ(Find(modal, "chufang_setting_fenlei_xuanze")->GetFixedHeight(), 120);
    const char* const ids[] = {"5", "7", "9"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(CategoryBox(modal, i)->GetCustomAttribute(L"type_id").ToUtf8(), ids[i]);
      EXPECT_FALSE(static_cast<COptionUI*>(CategoryBox(modal, i)->GetInterface(L"Option"))->IsSelected());
    }
    EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_name", u"热菜 档口"));
    SetIp(modal, u" 192.168.1.50 ");
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_fendan"));
    // Category 9 is ticked before 5 on purpose; the stored list still reads "5,9".
    EXPECT_TRUE(driver->Click(CategoryBox(modal, 2)));
    EXPECT_TRUE(driver->Click(CategoryBox(modal, 0)));
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
  });
  const long long after = static_cast<long long>(std::time(nullptr));
  // 1 is the code of a successful save.
  EXPECT_EQ(code, 1u);
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 1u);
  // ids in control order, whatever order they were ticked in
  EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 1, rows[0].end()),
            (std::vector<std::string>{"热菜 档口", "192.168.1.50", "58", "1", "0", "5,9"}));
  EXPECT_GE(std::stoll(rows[0][0]), before);
  EXPECT_LE(std::stoll(rows[0][0]), after);
  EXPECT_EQ(pos::GetChufangPrinters().size(), 1u);
}

// For each rejected address, save must show the mark and leave the window open; the close button
// then ends with 2 and nothing is stored.
TEST_F(ChufangEditorTest, BadAddressesShowTheMarkAndStoreNothing) {
  // 300 characters that would pass digit by digit: the last part is 0.
  const std::u16string tooLong = u"1.1.1." + std::u16string(294, u'0');
  // Rejected in turn: a part with a leading zero, three parts, a part over 255, a trailing dot,
  // empty, blanks only, non-digits, an inner blank, and the overlong text.
  const std::u16string cases[] = {u"192.168.01.5", u"192.168.1", u"192.168.1.256", u"192.168.1.5.",
                                  u"",             u"   ",       u"打印机",         u"192.168.1.5 0",
                                  tooLong};
  for (const std::u16string& address : cases) {
    bool markShown = false;
    bool stillOpen = false;
    const UINT code = RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
      EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_name", u"一号"));
      SetIp(modal, address);
      EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
      markShown = Find(modal, "chufang_setting_ip_error")->IsVisible();
      // A rejected save must not close the editor.
      stillOpen = ::IsWindow(modal);
      // Correcting the address takes the mark away.
      EXPECT_TRUE(driver->Click(modal, L"chufang_setting_ip"));
      // Typing 1 and then Backspace leaves the same bad text in place, so the mark must go on any
      // edit, not only once the address is valid.
      driver->PressKey(modal, VK_END);
      driver->TypeChars(modal, u"1");
      driver->PressKey(modal, VK_BACK);
      EXPECT_FALSE(Find(modal, "chufang_setting_ip_error")->IsOwnVisible());
      EXPECT_TRUE(driver->Click(modal, L"chufang_setting_closebtn"));
    });
    // The address, converted to UTF-8, labels each failure message with its case.
    const std::string shown = CDuiString(address).ToUtf8();
    EXPECT_TRUE(markShown) << shown;
    EXPECT_TRUE(stillOpen) << shown;
    EXPECT_EQ(code, 2u) << shown;
    EXPECT_TRUE(StoredPrinters().empty()) << shown;
    EXPECT_TRUE(pos::GetChufangPrinters().empty()) << shown;
  }
}

TEST_F(ChufangEditorTest, EscapeClosesTheEditorUnsavedButFirstClosesAnOpenDropList) {
  bool openAfterFirstEscape = false;
  const UINT code = RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
    EXPECT_TRUE(driver->TypeText(modal, L"chufang_setting_name", u"一号"));
    SetIp(modal, u"192.168.1.50");
    // Clicking the combo opens its drop list; the first Escape must close only that list, so the
    // editor is still open afterwards.
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_guige"));  // the paper list opens
    driver->PressKey(modal, VK_ESCAPE);
    openAfterFirstEscape = ::IsWindow(modal);
    driver->PressKey(modal, VK_ESCAPE);
  });
  EXPECT_TRUE(openAfterFirstEscape);
  // The second Escape ends the modal loop with kClosed, and nothing is stored although both the
  // name and the address were valid.
  EXPECT_EQ(CChufangSettingWnd::kClosed, code);
  EXPECT_TRUE(pos::GetChufangPrinters().empty());
}

TEST_F(ChufangEditorTest, EditModeShowsTheRecordAndKeepsItsKey) {
  // The record under edit has paper 80, both options on and ids 5, 9 and 12; the second record
  // must come through untouched.
  pos::AddChufangPrinter({"1600000000", "凉菜", "10.0.0.5", "80", "1", "1", "5,9,12"}, false);
  pos::AddChufangPrinter({"1600000001", "热菜", "10.0.0.6", "58", "0", "0", ""}, true);
  const UINT code = RunEditor(CChufangSettingWnd::kModeEdit, "1600000000", [&](HWND modal) {
    EXPECT_EQ(Find(modal, "chufang_setting_title")->GetText().ToUtf8(), "修改厨房打印机");
    EXPECT_EQ(Find(modal, "chufang_setting_name")->GetText().ToUtf8(), "凉菜");
    EXPECT_EQ(Find(modal, "chufang_setting_ip")->GetText().ToUtf8(), "10.0.0.5");
    // Stored "80" shows as combo index 1.
    EXPECT_EQ(static_cast<CComboUI*>(Find(modal, "chufang_setting_guige")->GetInterface(L"Combo"))->GetCurSel(), 1);
    EXPECT_TRUE(Option(modal, "chufang_setting_fendan")->IsSelected());
    EXPECT_TRUE(Option(modal, "chufang_setting_fenlei")->IsSelected());
    // Categories 5 and 9 are ticked, 7 is not; id 12 has no row at all.
    const bool ticked[] = {true, false, true};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(static_cast<COptionUI*>(CategoryBox(modal, i)->GetInterface(L"Option"))->IsSelected(), ticked[i]);
    SetIp(modal, u"10.0.0.7");
    EXPECT_TRUE(driver->Click(CategoryBox(modal, 2)));  // untick 9
    // Index 0 turns the stored "80" into "58".
    EXPECT_TRUE(driver->PickComboItem(modal, L"chufang_setting_guige", 0));
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
  });
  EXPECT_EQ(code, 1u);
  // 12 was not among the shop's categories, so it had no box and is gone.
  EXPECT_EQ(StoredPrinters(), (std::vector<std::vector<std::string>>{
                                  {"1600000000", "凉菜", "10.0.0.7", "58", "1", "1", "5"},
                                  {"1600000001", "热菜", "10.0.0.6", "58", "0", "0", ""}}));
}

// No name is typed: the save still succeeds with code 1 and stores an empty name, so only the
// address is checked.
TEST_F(ChufangEditorTest, AnEmptyNameIsStoredAsTyped) {
  const UINT code = RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
    SetIp(modal, u"10.1.1.1");
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
  });
  EXPECT_EQ(code, 1u);
  ASSERT_EQ(StoredPrinters().size(), 1u);
  EXPECT_EQ(StoredPrinters()[0][1], "");
}

// Keys come from the clock, yet three saves made one right after another must each get a key of
// their own.
TEST_F(ChufangEditorTest, PrintersAddedWithinOneSecondGetTheirOwnKeys) {
  for (const char16_t* ip : {u"10.1.1.1", u"10.1.1.2", u"10.1.1.3"}) {
    EXPECT_EQ(RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
                SetIp(modal, ip);
                EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
              }),
              1u);
  }
  const auto rows = StoredPrinters();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_NE(rows[0][0], rows[1][0]);
  EXPECT_NE(rows[1][0], rows[2][0]);
  EXPECT_NE(rows[0][0], rows[2][0]);
  // Deleting the second reaches the second only.
  pos::DeleteChufangPrinter(rows[1][0]);
  const auto left = StoredPrinters();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0][2], "10.1.1.1");
  EXPECT_EQ(left[1][2], "10.1.1.3");
}

TEST_F(ChufangEditorTest, TheTitleBarDragsTheWindowExceptOverButtons) {
  RunEditor(CChufangSettingWnd::kModeAdd, "", [&](HWND modal) {
    // WM_NCHITTEST takes screen coordinates, so the point offset from the control's client
    // rectangle is converted first.
    auto hit = [&](CControlUI* control, int dx, int dy) {
      const RECT& rc = control->GetPos();
      POINT pt{rc.left + dx, rc.top + dy};
      ::ClientToScreen(modal, &pt);
      return ::SendMessage(modal, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    };
    // Over the title, HTCAPTION lets the system drag the window.
    EXPECT_EQ(hit(Find(modal, "chufang_setting_title"), 20, 10), HTCAPTION);
    // Over the close button and the name field the answer stays HTCLIENT, so clicks reach those
    // controls.
    EXPECT_EQ(hit(Find(modal, "chufang_setting_closebtn"), 10, 10), HTCLIENT);
    EXPECT_EQ(hit(Find(modal, "chufang_setting_name"), 10, 10), HTCLIENT);
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_closebtn"));
  });
}

// The editor in edit mode with a rejected address, drawn into the build
// directory (chufang_editor.png) for people to look at; the error mark is
// drawn in its red.
TEST_F(ChufangEditorTest, TheEditorIsDrawnWithItsErrorMark) {
  pos::AddChufangPrinter({"1600000000", "凉菜档口", "10.0.0.5", "80", "1", "1", "5,9"}, true);
  RunEditor(CChufangSettingWnd::kModeEdit, "1600000000", [&](HWND modal) {
    // A part with a leading zero makes the save reject the address and show the mark.
    SetIp(modal, u"192.168.01.5");
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_save"));
    const std::string png = std::string(POS_BINARY_DIR) + "/chufang_editor.png";
    ASSERT_TRUE(driver->RenderToPng(modal, png));
    CPaintManagerUI* pm = CPaintManagerUI::FromWindow(modal);
    // Pixels are then read from the paint manager's surface within the mark's rectangle.
    const RECT& mark = Find(modal, "chufang_setting_ip_error")->GetPos();
    int red = 0;
    for (int y = mark.top; y < mark.bottom; ++y)
      for (int x = mark.left; x < mark.right; ++x) {
        const DWORD c = uitest::PixelAt(pm->GetSurface(), x, y);
        // A pixel counts as red when its red channel is above 0xC0 and its green and blue channels
        // are below 0x80; more than 20 of them means the mark was drawn in red.
        if (ColorR(c) > 0xC0 && ColorG(c) < 0x80 && ColorB(c) < 0x80) ++red;
      }
    EXPECT_GT(red, 20);
    EXPECT_TRUE(driver->Click(modal, L"chufang_setting_closebtn"));
  });
}

}  // namespace
