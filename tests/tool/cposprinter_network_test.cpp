// CPosPrinter and network printers: real TCP listeners on 127.0.4.x:9100
// stand in for the printers. Each test has an address of its own.
#include "tool/cposprinter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/messageboxrecorder.h"
#include "support/printerlistener.h"
#include "support/sandbox.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace pos {
namespace {

using pos::test::MessageBoxRecorder;
using pos::test::PrinterListener;
using namespace std::chrono_literals;

// ESC @, "测试" in GBK, LF, NUL, 0xFF, GS V 1.
const std::string kJob("\x1b\x40\xb2\xe2\xca\xd4\x0a\x00\xff\x1d\x56\x01", 12);

class CPosPrinterNetworkTest : public pos::test::ProgramDirTest {
 protected:
  // Reads the whole log again on each call, so a check made after later writes also sees every
  // line added since.
  std::string Log() { return pos::test::ReadFile(Path("log/pos.log")); }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  // The search resumes one character past each hit, so overlapping occurrences count too. The
  // tests use the count to tell one logged failure from two.
  std::size_t CountLogged(const std::string& text) {
    std::string log = Log();
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Each write in these tests expects WriteBuf to return 1. That includes writes with no
  // connection or a failed one, because a failed network send is only logged and the job carries
  // on.
  static void Write(CPosPrinter& printer, const std::string& bytes) {
    EXPECT_EQ(printer.WriteBuf(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int>(bytes.size())),
              1);
  }
  // Captures message boxes instead of showing them, so tests can check their text, caption and
  // type, or that none appeared.
  MessageBoxRecorder boxes_;
};

TEST_F(CPosPrinterNetworkTest, DefaultLimitsAreFiveAndFifteenSeconds) {
  CPosPrinter printer;
  // The defaults are a 5 s connect limit and a 15 s write-stall limit. Tests that need a quick
  // failure lower them with the setters.
  EXPECT_EQ(printer.ConnectTimeout(), 5000ms);
  EXPECT_EQ(printer.WriteStallTimeout(), 15000ms);
  EXPECT_FALSE(printer.IsWangkouOpen());
}

TEST_F(CPosPrinterNetworkTest, WangkouDeliversTheExactBytes) {
  PrinterListener listener("127.0.4.10");
  ASSERT_TRUE(listener.listening());
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  SetParam(kSettingPrinterWangkouIp, "127.0.4.10", false);

  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenShouyinPorts());
  // Output mode 2 is what a network printer gives (the USB tests see 1). Ports() stays empty
  // because network output does not use the port list.
  EXPECT_EQ(printer.OutputMode(), 2);
  EXPECT_TRUE(printer.Ports().empty());
  Write(printer, kJob);
  Write(printer, "\x0a\x0a");
  printer.ClosePorts();
  EXPECT_FALSE(printer.IsWangkouOpen());

  // Waiting for the one connection to close means the listener has everything before the compare.
  // Both writes arrive on that single connection, in order.
  ASSERT_TRUE(listener.WaitForClosed(1));
  EXPECT_EQ(listener.Connections(), std::vector<std::string>{kJob + "\x0a\x0a"});
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(CPosPrinterNetworkTest, LargeBufferArrivesWhole) {
  // Far more than one send takes on loopback: every byte must still arrive.
  PrinterListener listener("127.0.4.11");
  ASSERT_TRUE(listener.listening());
  // 8 << 20 is 8,388,608 bytes.
  std::string big(8 << 20, '\0');
  // The i / 4096 term shifts every 4096-byte block. For example, i = 4097 gives 28679 + 1 = 28680,
  // whose low byte is 8. A dropped, repeated or reordered chunk therefore changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);

  CPosPrinter printer;
  // The address is passed directly instead of read from settings, and no error string is asked
  // for.
  ASSERT_TRUE(printer.OpenChufangPrinter("127.0.4.11", nullptr));
  Write(printer, big);
  printer.ClosePorts();
  ASSERT_TRUE(listener.WaitForClosed(1, 30s));
  ASSERT_EQ(listener.Connections().size(), 1u);
  // A plain boolean check avoids printing 8 MiB twice if the compare fails.
  EXPECT_TRUE(listener.Connections()[0] == big);
  EXPECT_FALSE(Logged("网口打印机发送消息失败"));
}

TEST_F(CPosPrinterNetworkTest, Ipv6LiteralConnects) {
  // An IPv4-mapped IPv6 literal reaches the IPv4 listener over an IPv6 socket.
  PrinterListener listener("127.0.4.12");
  ASSERT_TRUE(listener.listening());
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  SetParam(kSettingPrinterWangkouIp, "::ffff:127.0.4.12", false);
  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenShouyinPorts()) << Log();
  Write(printer, kJob);
  printer.ClosePorts();
  ASSERT_TRUE(listener.WaitForClosed(1));
  EXPECT_EQ(listener.Connections(), std::vector<std::string>{kJob});
}

TEST_F(CPosPrinterNetworkTest, PrinterThatStopsReadingEndsTheWrite) {
  // The listener accepts but never reads, so both socket buffers fill and the writer stops making
  // progress.
  PrinterListener listener("127.0.4.13", PrinterListener::Mode::kAcceptNoRead);
  ASSERT_TRUE(listener.listening());
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  SetParam(kSettingPrinterWangkouIp, "127.0.4.13", false);

  CPosPrinter printer;
  // 300 ms instead of the 15 s default, so the stalled write gives up quickly.
  printer.SetWriteStallTimeout(300ms);
  ASSERT_TRUE(printer.OpenShouyinPorts());
  // The connection must be accepted before writing, so that the stall happens in the write and not
  // in the connect.
  ASSERT_TRUE(listener.WaitForConnections(1));
  // More than both socket buffers hold: the write stops making progress.
  std::string big(32 << 20, 'x');
  Write(printer, big);
  // The one large write produces exactly one failure line, not one per chunk it was split into.
  EXPECT_EQ(CountLogged("网口打印机发送消息失败，错误信息："), 1u);
  EXPECT_TRUE(Logged("timed out")) << Log();
  // The job goes on; its next write fails again and is logged again.
  Write(printer, kJob);
  EXPECT_EQ(CountLogged("网口打印机发送消息失败，错误信息："), 2u);
  printer.ClosePorts();
}

TEST_F(CPosPrinterNetworkTest, ClosedPortFailsWithLogAndBox) {
  // Nothing listens on 127.0.4.14:9100.
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  SetParam(kSettingPrinterWangkouIp, "127.0.4.14", false);
  CPosPrinter printer;
  // Nothing listens here, so the connect is refused at once. The log gets the system error text,
  // while the box carries only the address.
  EXPECT_FALSE(printer.OpenShouyinPorts());
  EXPECT_FALSE(printer.IsWangkouOpen());
  EXPECT_TRUE(Logged("网口打印机连接失败，IP地址：127.0.4.14，错误信息：")) << Log();
  EXPECT_TRUE(Logged("Connection refused"));
  auto shown = boxes_.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "网口打印机连接失败，IP地址：127.0.4.14");
  EXPECT_EQ(shown[0].caption, "打印机连接失败");
  EXPECT_EQ(shown[0].type, 0u);  // OK button only
}

TEST_F(CPosPrinterNetworkTest, ConnectThatGetsNoAnswerGivesUpAtTheLimit) {
  // The listener's accept queue is full: the handshake is never answered.
  PrinterListener listener("127.0.4.15", PrinterListener::Mode::kNoAccept);
  ASSERT_TRUE(listener.listening());
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  SetParam(kSettingPrinterWangkouIp, "127.0.4.15", false);
  CPosPrinter printer;
  // The listener never accepts, so only this limit ends the connect attempt.
  printer.SetConnectTimeout(300ms);
  EXPECT_FALSE(printer.OpenShouyinPorts());
  EXPECT_FALSE(printer.IsWangkouOpen());
  // The error text starts with "connect: " and contains "timed out", which places the failure in
  // the connect step.
  EXPECT_TRUE(Logged("网口打印机连接失败，IP地址：127.0.4.15，错误信息：connect: ")) << Log();
  EXPECT_TRUE(Logged("timed out"));
  EXPECT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST_F(CPosPrinterNetworkTest, MalformedAddressesFailBeforeConnecting) {
  // A printer listens on 127.0.4.16:9100; none of these texts may reach it.
  PrinterListener listener("127.0.4.16");
  ASSERT_TRUE(listener.listening());
  // None of these is accepted: blanks, a port suffix, a leading-zero octet, an octet of 256, three
  // octets, brackets, a prefix length and full-width digits. Each must fail before any connection
  // is made.
  const char* const addresses[] = {
      "",                    "printer",          "127.0.4.16 ",      " 127.0.4.16",
      "127.0.4.16:9100",     "127.0.4.016",      "127.0.4.256",      "127.0.4",
      "[::ffff:127.0.4.16]", "127.0.4.16/24",    "１２７.0.4.16",
  };
  SetParam(kSettingPrinterLeixing, "wangkou", false);
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    SetParam(kSettingPrinterWangkouIp, address, false);
    // A fresh object for each address, so each attempt starts with nothing open.
    CPosPrinter printer;
    EXPECT_FALSE(printer.OpenShouyinPorts());
    // The log quotes the address verbatim, blanks included.
    EXPECT_TRUE(Logged(std::string("网口打印机连接失败，IP地址：") + address + "，错误信息："));
    Write(printer, kJob);  // a job that went on anyway writes nowhere
  }
  auto shown = boxes_.boxes();
  // One box per address, in the same order as the array.
  ASSERT_EQ(shown.size(), std::size(addresses));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].text, std::string("网口打印机连接失败，IP地址：") + addresses[i]);
  }
  EXPECT_EQ(listener.ConnectionCount(), 0u);
}

TEST_F(CPosPrinterNetworkTest, LabelRoleUsesItsOwnAddress) {
  PrinterListener label("127.0.4.17");
  ASSERT_TRUE(label.listening());
  SetParam(kSettingPrinterWangkouIp, "127.0.4.18", false);  // the receipt printer's, unused here
  SetParam(kSettingBiaoqianPrinterLeixing, "wangkou", false);
  SetParam(kSettingBiaoqianPrinterWangkouIp, "127.0.4.17", false);
  CPosPrinter printer;
  ASSERT_TRUE(printer.OpenBiaoqianPorts());
  Write(printer, "PRINT 1\r\n");
  printer.ClosePorts();
  ASSERT_TRUE(label.WaitForClosed(1));
  EXPECT_EQ(label.Connections(), std::vector<std::string>{"PRINT 1\r\n"});

  SetParam(kSettingBiaoqianPrinterWangkouIp, "127.0.4.19", false);  // nothing there
  CPosPrinter failing;
  EXPECT_FALSE(failing.OpenBiaoqianPorts());
  // Only one box appears, because the successful open showed none.
  auto shown = boxes_.boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "网口打印机连接失败，IP地址：127.0.4.19");
}

TEST_F(CPosPrinterNetworkTest, KitchenPrintersOneAfterTheOther) {
  // Two kitchen printers at the same address print in turn; an unreachable
  // one reports its error text to the kitchen job and shows nothing itself.
  PrinterListener kitchen("127.0.4.20");
  ASSERT_TRUE(kitchen.listening());
  CPosPrinter printer;
  // One object serves both tickets; ClosePorts after each write lets the same object open again.
  for (const char* ticket : {"ticket 1", "ticket 2"}) {
    std::string error;
    ASSERT_TRUE(printer.OpenChufangPrinter("127.0.4.20", &error)) << error;
    EXPECT_EQ(printer.OutputMode(), 2);
    Write(printer, ticket);
    printer.ClosePorts();
  }
  std::string error;
  // Failures here fill the error string but show no box and write no connect-failure log line,
  // unlike OpenShouyinPorts.
  EXPECT_FALSE(printer.OpenChufangPrinter("127.0.4.21", &error));
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
  // Text that is not an address also fails and still gives a non-empty error.
  EXPECT_FALSE(printer.OpenChufangPrinter("厨房", &error));
  EXPECT_FALSE(error.empty());

  ASSERT_TRUE(kitchen.WaitForClosed(2));
  // Each ticket arrives on its own connection, in order.
  EXPECT_EQ(kitchen.Connections(), (std::vector<std::string>{"ticket 1", "ticket 2"}));
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_FALSE(Logged("网口打印机连接失败"));
}

TEST_F(CPosPrinterNetworkTest, WriteWithoutConnectionIsLoggedNotFatal) {
  CPosPrinter printer;
  // Forcing mode 2 with nothing opened: WriteBuf still returns 1 and logs exactly one send
  // failure.
  printer.SetOutputMode(2);
  Write(printer, kJob);
  EXPECT_EQ(CountLogged("网口打印机发送消息失败，错误信息："), 1u);
  printer.ClosePorts();
}

}  // namespace
}  // namespace pos
