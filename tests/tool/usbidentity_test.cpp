// Stable USB printer identities on a fake device tree: a printer chosen on
// the settings page is reached wherever the kernel puts it after the next
// power cut (another /dev/usb/lpN), by its ids and serial number or its USB
// port; identities saved by earlier versions ("/dev/usb/lpN#vid_…&pid_…")
// keep working.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "support/fakesysfs.h"
#include "support/sandbox.h"
#include "tool/cposprinter.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {
namespace {

using test::FakeDeviceTree;
using test::FifoReader;

struct Device {
  std::string port, vid, pid, serial;
};

class UsbIdentityTest : public test::ProgramDirTest {
 protected:
  // Switches the machine on with `devices` on the nodes lp<lps[i]>, in a
  // device tree of its own (the kernel numbers them as they come).
  void Boot(const std::vector<Device>& devices, const std::vector<int>& lps) {
    readers_.clear();
    tree_.reset();
    tree_ = std::make_unique<FakeDeviceTree>(home() + "/boot" + std::to_string(++boots_));
    for (std::size_t i = 0; i < devices.size(); ++i) {
      FakeDeviceTree::UsbPrinter p;
      p.busPort = devices[i].port;
      p.vid = devices[i].vid;
      p.pid = devices[i].pid;
      p.serial = devices[i].serial;
      p.lp = lps[i];
      readers_.push_back(std::make_unique<FifoReader>(tree_->AddUsbPrinter(p)));
    }
  }
  // The identities the settings page lists (label printers included).
  static std::vector<std::string> Listed() {
    CPosPrinter printer;
    printer.GetDevicePath(kUsbModeAll);
    return printer.GetUsbDevicePaths();
  }
  // What device i received.
  std::string Received(std::size_t i) { return readers_[i]->Drain(); }

  void TearDown() override {
    readers_.clear();
    tree_.reset();
    test::ProgramDirTest::TearDown();
  }

  std::unique_ptr<FakeDeviceTree> tree_;
  std::vector<std::unique_ptr<FifoReader>> readers_;
  int boots_ = 0;
};

TEST_F(UsbIdentityTest, EachRoleReachesItsOwnPrinterAfterTheyTradeNodes) {
  struct Case {
    const char* what;
    Device receipt, label;
    const char* receiptId;  // as listed
    const char* labelId;
  };
  const Case cases[] = {
      {"serial numbers", {"1-1", "0fe6", "811e", "R-0001"}, {"1-2", "6868", "0500", "L 0002"},
       "usb:vid_0fe6&pid_811e&serial_R-0001", "usb:vid_6868&pid_0500&serial_L_0002"},
      {"no serial numbers: the ports", {"1-1", "0fe6", "811e", ""}, {"1-2", "6868", "0500", ""},
       "usb:vid_0fe6&pid_811e&port_1-1", "usb:vid_6868&pid_0500&port_1-2"},
      {"two of one model with one serial number: the ports", {"1-1.1", "0416", "5011", "123456"},
       {"1-1.2", "0416", "5011", "123456"}, "usb:vid_0416&pid_5011&port_1-1.1", "usb:vid_0416&pid_5011&port_1-1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot({c.receipt, c.label}, {0, 1});
    ASSERT_EQ(Listed(), (std::vector<std::string>{c.receiptId, c.labelId}));
    SetParam(kSettingPrinterLeixing, "usb", false);
    SetParam(kSettingPrinterUsb, c.receiptId, false);
    SetParam(kSettingBiaoqianPrinterLeixing, "usb", false);
    SetParam(kSettingBiaoqianPrinterUsb, c.labelId, false);

    // After a power cut the label printer came up first.
    Boot({c.receipt, c.label}, {1, 0});
    EXPECT_EQ(Listed(), (std::vector<std::string>{c.receiptId, c.labelId})) << "the identities stay";
    CPosPrinter shouyin;
    ASSERT_TRUE(shouyin.OpenShouyinPorts());
    shouyin.WriteBuf(reinterpret_cast<const unsigned char*>("receipt"), 7);
    shouyin.ClosePorts();
    CPosPrinter biaoqian;
    ASSERT_TRUE(biaoqian.OpenBiaoqianPorts());
    biaoqian.WriteBuf(reinterpret_cast<const unsigned char*>("label"), 5);
    biaoqian.ClosePorts();
    EXPECT_EQ(Received(0), "receipt");
    EXPECT_EQ(Received(1), "label");
  }
}

TEST_F(UsbIdentityTest, IdentitiesOfEarlierVersionsFollowTheirPrinterWhenTheyCan) {
  const Device receipt{"1-1", "0fe6", "811e", ""};
  const Device label{"1-2", "6868", "0500", ""};
  Boot({receipt, label}, {1, 0});  // traded nodes since the identities were saved
  struct Case {
    const char* identity;
    int device;  // which one it reaches; -1 none
  };
  const Case cases[] = {
      {"/dev/usb/lp0#vid_0fe6&pid_811e", 0},  // the one receipt printer, now on lp1
      {"/dev/usb/lp1#vid_6868&pid_0500", 1},  // the one label printer, now on lp0
      {"/dev/usb/lp1#vid_0fe6&pid_811e", 0},
      {"/dev/usb/lp0#vid_04b8&pid_0202", -1},  // no printer of these ids
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    CPosPrinter printer;
    EXPECT_EQ(printer.InitOneUsb(c.identity), c.device >= 0);
    printer.WriteBuf(reinterpret_cast<const unsigned char*>("x"), 1);
    printer.ClosePorts();
    EXPECT_EQ(Received(0), c.device == 0 ? "x" : "");
    EXPECT_EQ(Received(1), c.device == 1 ? "x" : "");
  }
  // Automatic receipt printing leaves the configured label printer out,
  // however its identity was saved.
  SetParam(kSettingIsNewWaimaiBiaoqianPrinter, "1", false);
  const Device second{"1-3", "0416", "5011", ""};
  Boot({receipt, second}, {1, 0});
  SetParam(kSettingBiaoqianPrinterUsb, "/dev/usb/lp7#vid_0416&pid_5011", false);
  CPosPrinter automatic;
  automatic.InitUsb(kUsbModeReceiptOnly);
  automatic.WriteBuf(reinterpret_cast<const unsigned char*>("auto"), 4);
  automatic.ClosePorts();
  EXPECT_EQ(Received(0), "auto");
  EXPECT_EQ(Received(1), "") << "the label printer got no receipt";
}

TEST_F(UsbIdentityTest, SeveralPrintersOfOneModelAreToldApartOnlyWhereTheIdentitySaysWhich) {
  const Device a{"1-1", "0416", "5011", ""};
  const Device b{"1-2", "0416", "5011", ""};
  Boot({a, b}, {1, 0});
  struct Case {
    const char* identity;
    int device;
  };
  const Case cases[] = {
      {"usb:vid_0416&pid_5011&port_1-2", 1},
      {"usb:vid_0416&pid_5011&port_1-1", 0},
      // An old identity of one of two alike: the node it names, as before.
      {"/dev/usb/lp0#vid_0416&pid_5011", 1},
      {"/dev/usb/lp3#vid_0416&pid_5011", -1},
      // A serial number both share (or none has) names neither.
      {"usb:vid_0416&pid_5011&serial_123456", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity);
    EXPECT_EQ(platform::ResolveUsbPrinter(c.identity),
              c.device < 0 ? std::string() : "/dev/usb/lp" + std::to_string(c.device == 0 ? 1 : 0));
    CPosPrinter printer;
    EXPECT_EQ(printer.InitOneUsb(c.identity), c.device >= 0);
    printer.ClosePorts();
  }
}

}  // namespace
}  // namespace pos
