// Background workers: counted until the body and its captures are gone,
// named, an escaping exception logged without ending the process, and a
// wait that gives up after its limit naming who is still running.
#include "tool/workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace {

using namespace std::chrono_literals;
using pos::test::ReadFile;

// Fixture for the worker tests; TearDown fails the case if any counted worker is still running
// after 30 s, and Log reads the program's log from the case's program directory.
class workers : public pos::test::ProgramDirTest {
 protected:
  void TearDown() override {
    // Nothing of a case may outlive it, or the next case's counts are off.
    std::vector<std::string> left;
    // left receives the names still counted when the wait gives up, so a failing case shows which
    // of its workers it left behind.
    EXPECT_TRUE(pos::WaitForWorkers(30s, &left)) << "still running: " << ::testing::PrintToString(left);
    ProgramDirTest::TearDown();
  }
  std::string Log() const { return ReadFile(Path("log/pos.log")); }
};

TEST_F(workers, CountedUntilTheBodyReturnsAndTheWaitNamesTheStragglers) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // The body blocks on a copy of the shared future until gate is set, so the worker stays counted
  // through the timed wait below.
  ASSERT_TRUE(pos::StartWorker("test-held", [open] { open.wait(); }));
  EXPECT_EQ(std::vector<std::string>{"test-held"}, pos::RunningWorkers());

  std::vector<std::string> left;
  const auto before = std::chrono::steady_clock::now();
  // While the worker is held, a 200 ms wait must fail, take at least the full limit, return the
  // name in left and log it with the limit in milliseconds.
  EXPECT_FALSE(pos::WaitForWorkers(200ms, &left));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_EQ(std::vector<std::string>{"test-held"}, left);
  EXPECT_NE(std::string::npos, Log().find("workers still running after 200 ms: test-held")) << Log();

  // Once the gate opens the body returns, so the next wait can succeed with left and
  // RunningWorkers both empty.
  gate.set_value();
  EXPECT_TRUE(pos::WaitForWorkers(30s, &left)) << "the released worker did not end within 30 s";
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(pos::RunningWorkers().empty());
}

TEST_F(workers, ANamedWaitWaitsForThoseNamesOnly) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  ASSERT_TRUE(pos::StartWorker("test-other", [open] { open.wait(); }));
  ASSERT_TRUE(pos::StartWorker("test-mine", [open] { open.wait(); }));
  std::promise<void> quick;
  std::shared_future<void> quickOpen = quick.get_future().share();
  ASSERT_TRUE(pos::StartWorker("test-quick", [quickOpen] { quickOpen.wait(); }));

  std::vector<std::string> left;
  // Both asked-for workers are still held, so the wait fails and lists just those two in the order
  // asked; test-other is not reported.
  EXPECT_FALSE(pos::WaitForWorkersNamed({"test-mine", "test-quick"}, 100ms, &left));
  EXPECT_EQ((std::vector<std::string>{"test-mine", "test-quick"}), left);
  quick.set_value();
  // This wait succeeds once test-quick has ended, even though test-other and test-mine are still
  // running.
  EXPECT_TRUE(pos::WaitForWorkersNamed({"test-quick"}, 30s)) << "the released worker did not end within 30 s";
  // A name that no worker has counts as already finished, even with a zero limit.
  EXPECT_TRUE(pos::WaitForWorkersNamed({"test-nobody"}, 0ms));
  EXPECT_FALSE(pos::WaitForWorkers(0ms));  // the other two still run
  // Opening gate releases the two remaining workers so that TearDown's wait can succeed.
  gate.set_value();
}

// What the body captured is gone once the wait returns: a capture's
// destructor never runs while the caller tears down what it uses.
TEST_F(workers, TheCapturesAreDestroyedBeforeTheWorkerStopsCounting) {
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  struct SlowToDestroy {
    explicit SlowToDestroy(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
    SlowToDestroy(const SlowToDestroy&) = delete;
    ~SlowToDestroy() {
      std::this_thread::sleep_for(300ms);
      *flag = true;
    }
    std::shared_ptr<std::atomic<bool>> flag;
  };
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto held = std::make_shared<SlowToDestroy>(destroyed);
  ASSERT_TRUE(pos::StartWorker("test-captures", [held, open] { open.wait(); }));
  // The destructor sleeps 300 ms before it sets the flag, so it must run when the worker's body is
  // destroyed, not in this thread.
  held.reset();  // the worker's capture is the last owner now
  gate.set_value();
  ASSERT_TRUE(pos::WaitForWorkers(30s)) << "the worker did not end within 30 s";
  // Had the worker stopped counting before its captures were destroyed, the wait could return
  // within those 300 ms and the flag would still read false.
  EXPECT_TRUE(*destroyed);
}

TEST_F(workers, AnEscapingExceptionIsLoggedWithTheNameAndTheProcessGoesOn) {
  // One body throws a std::runtime_error, which is logged with its message; the other throws an
  // int, which is logged as an unknown exception.
  ASSERT_TRUE(pos::StartWorker("test-throws", [] { throw std::runtime_error("printer on fire"); }));
  ASSERT_TRUE(pos::StartWorker("test-throws-int", [] { throw 42; }));
  ASSERT_TRUE(pos::WaitForWorkers(30s)) << "the throwing workers did not end within 30 s";
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("worker test-throws ended by an exception: printer on fire")) << log;
  EXPECT_NE(std::string::npos, log.find("worker test-throws-int ended by an unknown exception")) << log;
  // still here, and workers still start
  std::atomic<bool> ran{false};
  // ran is captured by reference, so the wait below has to finish before ran is read or goes out
  // of scope.
  ASSERT_TRUE(pos::StartWorker("test-after", [&ran] { ran = true; }));
  ASSERT_TRUE(pos::WaitForWorkers(30s)) << "the worker after the exceptions did not end within 30 s";
  EXPECT_TRUE(ran);
}

TEST_F(workers, TheThreadCarriesTheFirstFifteenCharactersOfTheName) {
  std::string seen;
  ASSERT_TRUE(pos::StartWorker("test-a-rather-long-name", [&seen] {
    char name[16] = {};
    // The 16-byte buffer holds a thread name of at most 15 characters plus its terminator.
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  }));
  ASSERT_TRUE(pos::WaitForWorkers(30s)) << "the worker did not end within 30 s";
  // The 23-character name cut to its first 15 characters gives test-a-rather-l.
  EXPECT_EQ("test-a-rather-l", seen);
}

TEST_F(workers, AProcessWorkerIsNotWaitedFor) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // A kProcess worker is left out of RunningWorkers and out of the waits, so the zero-limit wait
  // below succeeds while this body is still blocked.
  ASSERT_TRUE(pos::StartWorker("test-loop", [open, ended] {
    open.wait();
    *ended = true;
  }, pos::WorkerLife::kProcess));
  EXPECT_TRUE(pos::RunningWorkers().empty());
  EXPECT_TRUE(pos::WaitForWorkers(0ms));
  gate.set_value();
  // No wait covers this worker, so the case polls ended itself; ended is shared, so the flag stays
  // valid for as long as the closure holds it.
  EXPECT_TRUE(pos::test::WaitFor([&] { return ended->load(); }, 30s)) << "the released loop did not end within 30 s";
}

}  // namespace
