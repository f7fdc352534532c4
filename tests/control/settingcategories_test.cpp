// Goods categories on the settings page: the list read from the platform's
// reply, the label category selection pruned to the categories the shop
// still has, the category check boxes, and replies that cannot be used
// (which end the filling without touching any selection).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "settingpagetest.h"
#include "support/sandbox.h"
#include "tool/goodscategories.h"

namespace settingtest {
namespace {

class SettingCategoriesTest : public SettingPageTest {
 protected:
  SettingCategoriesTest() : SettingPageTest("127.0.10.4") {}

  CControlUI* CategoryBox(int index) {
    CControlUI* item = Container("setting_biaoqian_printer_type_layout")->GetItemAt(index);
    return item ? Sub(item, "biaoqian_setting_fenleli_xuanze_checkbox") : nullptr;
  }
  bool Ticked(int index) {
    return static_cast<COptionUI*>(CategoryBox(index)->GetInterface(L"Option"))->IsSelected();
  }
};

// Each case stores a selection, opens the page and closes it again, so the pruning runs fresh
// every time; the reply's category ids 5, 7 and 9 fill rows 0, 1 and 2 in that order.
TEST_F(SettingCategoriesTest, PruningDropsCategoriesTheShopNoLongerHas) {
  // The reply lists 5, 7 and 9.
  struct Case {
    const char* stored;
    const char* pruned;
    bool ticked[3];
  } const cases[] = {
      {"5,8", "5", {true, false, false}},      // 8 is gone
      {"8", "", {false, false, false}},        // nothing left
      {",9,,5,", "9,5", {true, false, true}},  // stray commas go, order stays
      {"9,7,5", "9,7,5", {true, true, true}},
      {"", "", {false, false, false}},
  };
  for (const Case& c : cases) {
    pos::SetParam("setting_biaoqian_printer_type_ids", c.stored, true);
    OpenPage();
    EXPECT_EQ(Stored("setting_biaoqian_printer_type_ids"), c.pruned) << c.stored;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Ticked(i), c.ticked[i]) << c.stored << " item " << i;
    ClosePage();
  }
}

// One page stays open for every case; each case writes the setting, sets the box by hand, then
// clicks the box once.
TEST_F(SettingCategoriesTest, CheckBoxesAddAndRemoveTheirIds) {
  OpenPage();
  ShowSubPage(2);
  // `current` is the setting when the box is clicked, `wasTicked` the box's
  // state then (item 0 is id 5, item 2 is id 9).
  struct Case {
    const char* current;
    int item;
    bool wasTicked;
    const char* after;
  } const cases[] = {
      {"", 0, false, "5"},        // no leading comma
      {"5", 0, true, ""},         // the only one goes
      {"5", 2, false, "5,9"},
      {"5,9", 0, true, "9"},
      {"9,5,9", 2, true, "5,9"},  // the first 9 goes
      {",,5,", 2, false, "5,9"},  // stray commas do not survive a write
      {"9", 0, true, "9"},        // 5 is not there: the setting stays intact
      {"", 0, true, ""},
      {"5", 0, false, "5"},       // already chosen: not added twice
  };
  for (const Case& c : cases) {
    pos::SetParam("setting_biaoqian_printer_type_ids", c.current, true);
    // Passing false as the second argument changes the box's state without firing its event, so
    // the click below is the only thing that writes the setting.
    static_cast<COptionUI*>(CategoryBox(c.item)->GetInterface(L"Option"))->Selected(c.wasTicked, false);
    // The click flips the box and edits the stored ids; for "9,5,9" with item 2 ticked, only the
    // first 9 is removed, leaving "5,9".
    ASSERT_TRUE(driver->Click(CategoryBox(c.item)));
    EXPECT_EQ(Stored("setting_biaoqian_printer_type_ids"), c.after) << c.current << " item " << c.item;
    // Whatever the setting held, the box always ends up opposite to its state before the click.
    EXPECT_EQ(Ticked(c.item), !c.wasTicked);
  }
}

// The reply variants fall into three groups: bodies that do not parse log "parse response error!",
// parsed bodies of the wrong shape log "json error!", and a non-zero errcode (given as a number or
// as text) logs "response failed! message:" followed by errmsg.
TEST_F(SettingCategoriesTest, RepliesThatCannotBeUsedEndTheFillingAndKeepTheSelections) {
  struct Case {
    const char* reply;
    const char* logged;
  } const cases[] = {
      {"", "parse response error!"},
      {"<html><body>502 Bad Gateway</body></html>", "parse response error!"},
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":[)", "parse response error!"},
      {"[1,2,3]", "json error!"},
      {R"({"errcode":0,"errmsg":""})", "json error!"},
      {R"({"errcode":0,"data":{"goods_types":[]}})", "json error!"},
      {R"({"errcode":0,"errmsg":"","data":{}})", "json error!"},
      {R"({"errcode":0,"errmsg":"","data":{"goods_types":{"type_id":"5"}}})", "json error!"},
      {R"({"errcode":0,"errmsg":"","data":[]})", "json error!"},
      {R"({"errcode":40003,"errmsg":"店铺不存在","data":[]})", "response failed! message:店铺不存在"},
      {R"({"errcode":"1","errmsg":"数字写成了文字","data":{}})", "response failed! message:数字写成了文字"},
  };
  for (const Case& c : cases) {
    // The body is copied into a std::string so the lambda holds its own copy, because the handler
    // stays registered after this iteration ends.
    const std::string reply = c.reply;
    server().On("/goodstype/getlist", [reply](const pos::test::HttpsRequest&) {
      pos::test::HttpsReply r;
      r.body = reply;
      return r;
    });
    // The selection and a kitchen printer with category 5 are set before the page opens, so the
    // test can see that neither one gets pruned.
    pos::SetParam("setting_biaoqian_printer_type_ids", "5,7", true);
    pos::AddChufangPrinter(Printer("1700000000", "热菜档口", "192.168.1.70", "58", "0", "1", "5"), true);
    // Remembering the log's length means only the lines written for this case are searched.
    const std::size_t logBefore = LogText().size();
    OpenPage();
    EXPECT_NE(LogText().substr(logBefore).find(c.logged), std::string::npos) << c.reply;
    EXPECT_EQ(Container("setting_biaoqian_printer_type_layout")->GetCount(), 0) << c.reply;
    // the kitchen printers are listed all the same, their ids kept
    ASSERT_EQ(Container("setting_chufang_printer_list")->GetCount(), 1) << c.reply;
    EXPECT_EQ(Text(Container("setting_chufang_printer_list")->GetItemAt(0), "setting_chufang_printer_item_name"),
              "热菜档口");
    EXPECT_EQ(Stored("setting_biaoqian_printer_type_ids"), "5,7") << c.reply;
    ASSERT_EQ(StoredPrinters().size(), 1u);
    // Column 6 of a stored printer row holds its category ids, the last argument given to Printer.
    EXPECT_EQ(StoredPrinters()[0][6], "5") << c.reply;
    EXPECT_TRUE(pos::GetGoodsCategories().empty());
    // the failure shows on both sub-pages that use the categories, with 重试
    for (const char* strip : {"setting_biaoqian_categories", "setting_chufang_categories"}) {
      EXPECT_TRUE(Find(strip)->IsOwnVisible()) << strip;
      EXPECT_TRUE(Find(std::string(strip) + "_retry")->IsOwnVisible()) << strip;
      // Calling rfind with a start position of 0 checks for a prefix: the text has to begin with
      // the failure wording.
      EXPECT_EQ(Text(std::string(strip) + "_text").rfind("商品分类加载失败：", 0), 0u) << Text(std::string(strip) + "_text");
    }
    ClosePage();
    // The printer is removed so the next case adds it to an empty table and still expects exactly
    // one row.
    pos::DeleteChufangPrinter("1700000000");
  }
}

// Elements that are not objects, and objects whose type_id is missing or empty, are skipped.
// Numbers for type_id, shopname or name are turned into text. A missing shopname or name gives an
// empty string, so id 14 shows as "【】".
TEST_F(SettingCategoriesTest, OddElementsAndNumbersInTheReply) {
  server().Reply("/goodstype/getlist",
                 R"({"errcode":0,"errmsg":"","data":{"goods_types":[)"
                 R"(5, "x", null,)"
                 R"({"shopname":"小馆","name":"没有编号"},)"
                 R"({"type_id":"","shopname":"小馆","name":"空编号"},)"
                 R"({"type_id":12,"shopname":101,"name":3},)"
                 R"({"type_id":"13","shopname":"小馆","name":"鲜榨果汁"},)"
                 R"({"type_id":"14"}]}})");
  OpenPage();
  // A name is built as 【shopname】name, for example shopname 101 and name 3 give "【101】3".
  const std::vector<pos::GoodsCategory> expected = {
      {"12", "【101】3"}, {"13", "【小馆】鲜榨果汁"}, {"14", "【】"}};
  const std::vector<pos::GoodsCategory> got = pos::GetGoodsCategories();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].type_id, expected[i].type_id);
    EXPECT_EQ(got[i].name, expected[i].name);
    // Row i of the category layout shows the same name, in the reply's order.
    EXPECT_EQ(Text(Container("setting_biaoqian_printer_type_layout")->GetItemAt(static_cast<int>(i)),
                   "biaoqian_setting_fenleli_xuanze_name"),
              expected[i].name);
  }
}

// With the shop ids set to "0", the page sends no request and clears both the stored selection and
// the printer's category ids.
TEST_F(SettingCategoriesTest, AnAccountWithoutShopsAsksNothingAndKeepsNoSelection) {
  pos::SetShopIds("0");
  pos::SetParam("setting_biaoqian_printer_type_ids", "5,7", true);
  pos::AddChufangPrinter(Printer("1700000000", "热菜档口", "192.168.1.70", "58", "0", "1", "5"), true);
  OpenPage();
  EXPECT_EQ(server().RequestCount(), 0u);
  EXPECT_EQ(Stored("setting_biaoqian_printer_type_ids"), "");
  EXPECT_EQ(Container("setting_biaoqian_printer_type_layout")->GetCount(), 0);
  ASSERT_EQ(Container("setting_chufang_printer_list")->GetCount(), 1);
  EXPECT_EQ(StoredPrinters()[0][6], "");
}

TEST_F(SettingCategoriesTest, KitchenPrintersShowWhileTheCategoriesAreSlowAndRetryFetchesThemAgain) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int asked = 0;
  // The handler blocks until the test sets released (for up to 10 s). The first request gets an
  // unusable HTML body and every later one gets kThreeCategories.
  server().On("/goodstype/getlist", [&](const pos::test::HttpsRequest&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++asked;
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    return pos::test::HttpsReply{200, asked == 1 ? std::string("<html>504</html>") : std::string(kThreeCategories)};
  });
  pos::AddChufangPrinter(Printer("1700000000", "热菜档口", "192.168.1.70", "58", "0", "1", "5"), true);
  OpenPage(false);
  page->InitSettingStatus();
  // The pump runs while the first request is still blocked inside the handler, so the checks below
  // see the page in its loading state.
  driver->PumpUntilIdle();
  // the platform has not answered: the printer is listed from the database
  ASSERT_TRUE(page->CategoriesLoading());
  ASSERT_EQ(Container("setting_chufang_printer_list")->GetCount(), 1);
  CControlUI* item = Container("setting_chufang_printer_list")->GetItemAt(0);
  EXPECT_EQ(Text(item, "setting_chufang_printer_item_name"), "热菜档口");
  EXPECT_EQ(Text(item, "setting_chufang_printer_item_fenlei_ids"), "商品分类加载中…");
  EXPECT_EQ(Text("setting_chufang_categories_text"), "正在加载商品分类…");
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  ASSERT_TRUE(driver->WaitUntil([&] { return !page->CategoriesLoading(); }, 15000)) << "no answer to the first request";
  EXPECT_TRUE(Find("setting_chufang_categories_retry")->IsOwnVisible());
  // The printer's ids stay "5" because nothing is pruned while no categories are known.
  EXPECT_EQ(pos::GetChufangPrinter("1700000000").fenlei_ids, "5");  // nothing pruned without the categories
  // Sub-page 3 is shown before the retry button is clicked.
  ShowSubPage(3);
  ASSERT_TRUE(driver->Click(Find("setting_chufang_categories_retry")));
  ASSERT_TRUE(driver->WaitUntil([&] { return !page->CategoriesLoading(); }, 15000)) << "no answer to 重试";
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Find("setting_chufang_categories")->IsOwnVisible());
  item = Container("setting_chufang_printer_list")->GetItemAt(0);
  // After the retry, the printer's row contains the name of category 5.
  EXPECT_NE(Text(item, "setting_chufang_printer_item_fenlei_ids").find(pos::GetGoodsCategoryName("5")), std::string::npos);
  EXPECT_EQ(Container("setting_biaoqian_printer_type_layout")->GetCount(), 3);
}

}  // namespace
}  // namespace settingtest
