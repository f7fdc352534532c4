// Unattended print jobs on TCP printer listeners: what SendPrintJob reports
// for a printer that is there, off, not configured or not concerned, and
// where the reprint mark goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "order/cwaimaiorder.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/cposprinter.h"
#include "tool/escpos.h"
#include "tool/printjob.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"
#include "tool/textcodec.h"

namespace pos::test {
namespace {

// Two loopback addresses: one with a PrinterListener running, one with nothing listening, so a job
// sent there cannot connect. The empty sysfs and dev trees mean an "auto" printer type finds no
// USB printer.
class PrintJobTest : public ProgramDirTest {
 protected:
  static constexpr const char* kUp = "127.0.5.40";    // a listener
  static constexpr const char* kDown = "127.0.5.41";  // nothing listens

  void SetUp() override {
    ProgramDirTest::SetUp();
    // No USB printer anywhere: an empty device tree.
    setenv("POS_SYSFS_ROOT", (home() + "/sys").c_str(), 1);
    setenv("POS_DEV_ROOT", (home() + "/dev").c_str(), 1);
    SetParam(kSettingPrinterGuige, "80", false);
    SetParam(kSettingPrinterLianshu, "1", false);
    // These label settings apply to the label rows below.
    SetParam(kSettingBiaoqianPrinterGuige, "40*30mm", false);
    SetParam(kSettingBiaoqianPrinterIsType, "0", false);
    order_.id = "9001";
    order_.order_num = "NO-9001";
    order_.restaurant_number = "5";
    WaimaiOrderItem item;
    item.food_name = "米饭";
    item.item_price = "2.00";
    // A quantity of 2 is what makes the label job print two labels, as counted at the end of the
    // test.
    item.quantity = "2";
    item.type_id = "31";
    item.pocket_id = "1";
    order_.items.push_back(item);
    order_.pockets["1"].push_back(item);
  }

  void TearDown() override {
    unsetenv("POS_SYSFS_ROOT");
    unsetenv("POS_DEV_ROOT");
    ProgramDirTest::TearDown();
  }

  CWaimaiOrder order_;
};

TEST_F(PrintJobTest, TheResultSaysWhetherThePrinterTookEveryByte) {
  PrinterListener printer(kUp);
  // The three kitchen printers share the same positional fields. drinksOnly differs from kitchenUp
  // only in its last two fields, and the order's single item has type_id 31.
  const ChufangPrinter kitchenUp{"1", "热菜", kUp, "80", "0", "0", ""};
  const ChufangPrinter kitchenDown{"2", "凉菜", kDown, "80", "0", "0", ""};
  const ChufangPrinter drinksOnly{"3", "饮品", kUp, "80", "0", "1", "99"};
  struct Case {
    const char* what;
    PrintRole role;
    const char* leixing;  // the cashier / label printer type
    const char* ip;
    const ChufangPrinter* kitchen;
    bool done, opened, wrote;
    // The count is cumulative over all rows, because the listener is never reset. It goes
    // 1,1,1,1,2,2,3,3,3,3, and only the rows that reach kUp and write add one.
    std::size_t jobs;  // connections with bytes at the listener afterwards
  };
  const Case cases[] = {
      {"receipt printed", PrintRole::kShouyin, "wangkou", kUp, nullptr, true, true, true, 1},
      {"receipt printer off", PrintRole::kShouyin, "wangkou", kDown, nullptr, false, false, false, 1},
      {"no USB receipt printer found", PrintRole::kShouyin, "auto", "", nullptr, false, false, false, 1},
      {"receipt printer type not set", PrintRole::kTuikuan, "", "", nullptr, true, true, false, 1},
      {"labels printed", PrintRole::kBiaoqian, "wangkou", kUp, nullptr, true, true, true, 2},
      {"label printer off", PrintRole::kBiaoqian, "wangkou", kDown, nullptr, false, false, false, 2},
      {"kitchen ticket printed", PrintRole::kChufang, "", "", &kitchenUp, true, true, true, 3},
      {"kitchen printer off", PrintRole::kChufang, "", "", &kitchenDown, false, false, false, 3},
      {"no category of this kitchen printer", PrintRole::kChufang, "", "", &drinksOnly, true, true, false, 3},
      {"kitchen printer deleted", PrintRole::kChufang, "", "", nullptr, false, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Receipt and label settings get the same type and address, so one pair of columns drives both
    // roles.
    SetParam(kSettingPrinterLeixing, c.leixing, false);
    SetParam(kSettingPrinterWangkouIp, c.ip, false);
    SetParam(kSettingBiaoqianPrinterLeixing, c.leixing, false);
    SetParam(kSettingBiaoqianPrinterWangkouIp, c.ip, false);
    CPosPrinter device;
    // The argument false means no reprint mark.
    const PrintResult result = SendPrintJob(c.role, order_, c.kitchen, false, device);
    EXPECT_EQ(result.done, c.done) << result.error;
    EXPECT_EQ(result.opened, c.opened);
    EXPECT_EQ(result.wrote, c.wrote);
    // An empty error must go exactly with done. A job that finds nothing to print reports done
    // without an error.
    EXPECT_EQ(result.error.empty(), c.done);
    auto jobs = [&printer] {
      std::size_t n = 0;
      // Only connections that carried bytes are counted.
      for (const std::string& bytes : printer.Connections()) n += bytes.empty() ? 0 : 1;
      return n;
    };
    // The listener reads on its own thread: wait for what should be there
    // (a job too many shows in the next case).
    EXPECT_TRUE(WaitFor([&] { return jobs() == c.jobs && printer.ClosedCount() == printer.Connections().size(); }))
        << jobs() << " jobs at the listener";
  }
  // Two units ordered: two labels, each in its own writes.
  const std::string labels = printer.Connections()[1];
  std::size_t prints = 0;
  // Each search starts one past the previous hit, so every "PRINT 1" is counted once.
  for (std::size_t at = labels.find("PRINT 1"); at != std::string::npos; at = labels.find("PRINT 1", at + 1)) {
    ++prints;
  }
  EXPECT_EQ(prints, 2u);
}

// A reprint differs from the plain job only by the mark, inserted right after the two-byte ESC @
// reset at the head of the job's first part.
TEST_F(PrintJobTest, AReprintOpensWithItsMarkAfterThePrinterReset) {
  // The mark is the text converted with ToPrinterText, followed by a line feed.
  const std::string mark = ToPrinterText("【补打】") + escpos::LineFeed();
  const ChufangPrinter kitchen{"1", "热菜", kUp, "80", "0", "0", ""};
  for (PrintRole role : {PrintRole::kShouyin, PrintRole::kTuikuan, PrintRole::kChufang}) {
    SCOPED_TRACE(PrintRoleName(role));
    // Only the first part of each composed job is compared.
    const std::string plain = ComposePrintJob(role, order_, &kitchen, false).front();
    const std::string marked = ComposePrintJob(role, order_, &kitchen, true).front();
    ASSERT_EQ(plain.compare(0, 2, escpos::InitPrinter()), 0);
    EXPECT_EQ(marked, escpos::InitPrinter() + mark + plain.substr(2));
  }
}

}  // namespace
}  // namespace pos::test
