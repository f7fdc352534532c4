// The message box seam: the logging default, an installed handler, putting
// the default back, and use from several threads at once.
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/messageboxrecorder.h"
#include "support/sandbox.h"

namespace pos::platform {
namespace {

class MessageBoxTest : public pos::test::ProgramDirTest {
 protected:
  std::string Log() { return pos::test::ReadFile(Path("log/pos.log")); }
};

TEST_F(MessageBoxTest, DefaultLogsTheTextAndAnswersOk) {
  EXPECT_EQ(ShowMessageBox("网口打印机连接失败，IP地址：127.0.4.1", "打印机连接失败", kMbOk), 1);
  std::string log = Log();
  EXPECT_NE(log.find("网口打印机连接失败，IP地址：127.0.4.1"), std::string::npos) << log;
  EXPECT_NE(log.find("打印机连接失败"), std::string::npos);
}

TEST_F(MessageBoxTest, InstalledHandlerGetsTheCallAndGivesTheAnswer) {
  {
    pos::test::MessageBoxRecorder recorder(/*answer=*/2);  // IDCANCEL
    EXPECT_EQ(ShowMessageBox("文本", "标题", 0x30), 2);
    auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "文本");
    EXPECT_EQ(boxes[0].caption, "标题");
    EXPECT_EQ(boxes[0].type, 0x30u);
  }
  // The recorder put the default back: answered 1 and logged, not recorded.
  EXPECT_EQ(ShowMessageBox("之后", "默认", kMbOk), 1);
  EXPECT_NE(Log().find("之后"), std::string::npos);
}

TEST_F(MessageBoxTest, HandlerMayReplaceItselfWhileRunning) {
  int secondCalls = 0;
  SetMessageBoxHandler([&](const std::string&, const std::string&, unsigned) {
    SetMessageBoxHandler([&](const std::string&, const std::string&, unsigned) {
      ++secondCalls;
      return 7;
    });
    return 6;
  });
  EXPECT_EQ(ShowMessageBox("a", "b", 0), 6);
  EXPECT_EQ(ShowMessageBox("a", "b", 0), 7);
  EXPECT_EQ(secondCalls, 1);
  SetMessageBoxHandler(nullptr);
}

TEST_F(MessageBoxTest, CallsFromManyThreadsWhileTheHandlerChanges) {
  // Workers call the box while the main thread swaps between two handlers;
  // every call must be answered by one of them, and each handler must have
  // seen exactly the calls it answered.
  std::atomic<int> byFirst{0}, bySecond{0};
  auto first = [&](const std::string&, const std::string&, unsigned) {
    ++byFirst;
    return 11;
  };
  auto second = [&](const std::string&, const std::string&, unsigned) {
    ++bySecond;
    return 12;
  };
  SetMessageBoxHandler(first);
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  std::atomic<int> answered11{0}, answered12{0}, other{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        int answer = ShowMessageBox("x", "y", 0);
        if (answer == 11) ++answered11;
        else if (answer == 12) ++answered12;
        else ++other;
      }
    });
  }
  for (int i = 0; i < 200; ++i) SetMessageBoxHandler(i % 2 ? MessageBoxHandler(first) : MessageBoxHandler(second));
  for (std::thread& w : workers) w.join();
  SetMessageBoxHandler(nullptr);

  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(answered11 + answered12, kThreads * kCalls);
  EXPECT_EQ(byFirst.load(), answered11.load());
  EXPECT_EQ(bySecond.load(), answered12.load());
}

}  // namespace
}  // namespace pos::platform
