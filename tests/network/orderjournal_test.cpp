// The order journal on a real SQLite file: what survives a reopen (a
// restart), what counts as a repeat, how a half-printed job comes back, a
// file that is not a database, and a journal that cannot be written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "network/orderjournal.h"
#include "support/sandbox.h"
#include "tool/workers.h"

namespace pos::test {
namespace {

class OrderJournalTest : public ProgramDirTest {
 protected:
  std::string Path() const { return home() + "/db/journal.db"; }

  // Builds a print job whose detail is a small JSON object holding the order id. Print("1",
  // "shouyin") gives order_no "NO-1" and detail {"id":"1"}, which the reopen test expects back
  // unchanged.
  static JournalJob Print(const std::string& orderId, const std::string& printer) {
    JournalJob job;
    job.kind = JobKind::kPrint;
    job.order_id = orderId;
    job.order_no = "NO-" + orderId;
    job.role = "chufang";
    job.printer = printer;
    job.detail = R"({"id":")" + orderId + R"("})";
    return job;
  }
  // Leaves kind at its default. The first test expects one done kFetch entry after completing such
  // a job, so the default counts as a fetch there.
  static JournalJob Fetch(const std::string& orderId) {
    JournalJob job;
    job.order_id = orderId;
    job.order_no = "NO-" + orderId;
    return job;
  }

  // The names include "." and ".."; a folder that cannot be opened gives an empty list.
  std::vector<std::string> Entries(const std::string& dir) const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

TEST_F(OrderJournalTest, RepeatsAndUnfinishedWorkSurviveAReopenPerAccount) {
  using R = OrderJournal::RecordResult;
  std::int64_t printing = 0;
  {
    OrderJournal journal;
    ASSERT_TRUE(journal.Open(Path(), "shop-a", nullptr));
    const std::string m1 = "m-1";
    std::vector<JournalJob> jobs{Fetch("1")};
    // A file-backed journal hands out positive ids through the vector, unlike the negative ids of
    // a journal held in memory.
    EXPECT_EQ(journal.Record(&m1, "1", &jobs), R::kAdded);
    EXPECT_GT(jobs[0].id, 0);
    std::vector<JournalJob> again{Fetch("1")};
    EXPECT_EQ(journal.Record(&m1, "1", &again), R::kRepeat) << "same message id";
    const std::string m2 = "m-2";
    // The order id alone marks a repeat, even under a message id not seen before.
    EXPECT_EQ(journal.Record(&m2, "1", &again), R::kRepeat) << "same new order, other message";

    std::vector<JournalJob> prints{Print("1", "chufang:1"), Print("1", "shouyin")};
    journal.CompleteFetch(jobs[0].id, &prints);
    JournalJob started = prints[0];
    started.attempts = 1;
    // This job is started but never marked done, so after the reopen it comes back first and is
    // flagged for reprint.
    journal.MarkStarted(started);  // the program dies while this one is written
    printing = started.id;
    JournalJob retry = prints[1];
    retry.attempts = 2;
    retry.next_at_ms = 42;
    retry.last_error = "无法连接";
    // Attempts, next time and error are stored as given and read back unchanged after the reopen.
    journal.MarkRetry(retry);
  }
  // The previous journal was destroyed at the end of its scope, so this Open sees only what
  // reached the file.
  OrderJournal journal;
  ASSERT_TRUE(journal.Open(Path(), "shop-a", nullptr));
  const std::string m1 = "m-1";
  std::vector<JournalJob> none;
  // A known message id is a repeat on its own, even with an empty order id.
  EXPECT_EQ(journal.Record(&m1, std::string(), &none), OrderJournal::RecordResult::kRepeat);

  const std::vector<JournalJob> unfinished = journal.LoadUnfinished();
  ASSERT_EQ(unfinished.size(), 2u);
  EXPECT_EQ(unfinished[0].id, printing);
  EXPECT_TRUE(unfinished[0].reprint) << "found half-printed";
  EXPECT_EQ(unfinished[0].detail, R"({"id":"1"})");
  EXPECT_FALSE(unfinished[1].reprint);
  EXPECT_EQ(unfinished[1].attempts, 2);
  EXPECT_EQ(unfinished[1].next_at_ms, 42);
  EXPECT_EQ(unfinished[1].last_error, "无法连接");
  // The fetch completed by CompleteFetch is done, so it is not among the unfinished jobs.
  EXPECT_EQ(journal.Count(JobKind::kFetch, "done"), 1);

  // Work recorded after the open is the caller's already, not taken up.
  std::vector<JournalJob> later{Fetch("2")};
  journal.Record(nullptr, "2", &later);
  // Still 2, because LoadUnfinished returns what was unfinished at Open, not the job just
  // recorded.
  EXPECT_EQ(journal.LoadUnfinished().size(), 2u);

  // Another account has its own messages and work.
  OrderJournal other;
  ASSERT_TRUE(other.Open(Path(), "shop-b", nullptr));
  std::vector<JournalJob> theirs{Fetch("1")};
  // Same file and message id under another account: the job is added, and none of shop-a's work is
  // visible.
  EXPECT_EQ(other.Record(&m1, "1", &theirs), OrderJournal::RecordResult::kAdded);
  EXPECT_TRUE(other.LoadUnfinished().empty());
}

TEST_F(OrderJournalTest, AFileThatIsNotADatabaseIsMovedAsideAndReplaced) {
  // The folder is made here so the junk file can be written before Open.
  mkdir((home() + "/db").c_str(), 0700);
  std::ofstream(Path()) << "this is not a database, it is a shopping list";
  std::vector<std::string> notices;
  OrderJournal journal;
  // Open succeeds after moving the bad file aside under a journal.db.broken- name, and reports
  // this in exactly one notice.
  ASSERT_TRUE(journal.Open(Path(), "shop-a", [&](const std::string& text) { notices.push_back(text); }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("journal.db.broken-"), std::string::npos) << notices[0];
  int aside = 0;
  // rfind from position 0 tests for the prefix; exactly one moved-aside file is expected.
  for (const std::string& name : Entries(home() + "/db")) aside += name.rfind("journal.db.broken-", 0) == 0;
  EXPECT_EQ(aside, 1);
  std::vector<JournalJob> jobs{Fetch("1")};
  EXPECT_EQ(journal.Record(nullptr, "1", &jobs), OrderJournal::RecordResult::kAdded);
  EXPECT_GT(jobs[0].id, 0) << "the new file is written";
}

TEST_F(OrderJournalTest, WithoutAWritableFileWorkGoesOnFromMemoryAndRepeatsAreStillKnown) {
  // A folder where no file can be made stands for a full or read-only disk.
  std::ofstream(home() + "/blocked") << "a file, not a folder";
  std::vector<std::string> notices;
  OrderJournal journal;
  // The path lies under a regular file, so Open fails. The journal then works from memory and
  // reports this once.
  EXPECT_FALSE(journal.Open(home() + "/blocked/journal.db", "shop-a",
                            [&](const std::string& text) { notices.push_back(text); }));
  EXPECT_TRUE(journal.Degraded());
  EXPECT_EQ(notices.size(), 1u);

  const std::string m1 = "m-1";
  std::vector<JournalJob> jobs{Fetch("1"), Fetch("1")};
  EXPECT_EQ(journal.Record(&m1, "1", &jobs), OrderJournal::RecordResult::kAdded);
  // Ids held in memory are negative, and each job gets its own.
  EXPECT_LT(jobs[0].id, 0);
  EXPECT_NE(jobs[0].id, jobs[1].id);
  std::vector<JournalJob> again{Fetch("1")};
  EXPECT_EQ(journal.Record(&m1, std::string(), &again), OrderJournal::RecordResult::kRepeat);
  const std::string m2 = "m-2";
  // Repeats are still recognised by message id and by order id.
  EXPECT_EQ(journal.Record(&m2, "1", &again), OrderJournal::RecordResult::kRepeat);
  // Marking memory-only work is harmless.
  journal.MarkDone(jobs[0].id);
  // Nothing was stored in a file, so no work is left over.
  EXPECT_TRUE(journal.LoadUnfinished().empty());
}

// Returns -1 when stat fails, for example before the WAL file exists.
long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// 400 jobs of about 8 KB each write over 3 MB. The test waits up to 20 s for the database file to
// grow by a million bytes, which only a checkpoint does. It then expects one worker while the
// journal is open and none soon after it closes.
TEST_F(OrderJournalTest, ALongWalIsCopiedBackByItsOwnWorkerWhichEndsWithTheFile) {
  auto checkpointWorkers = [] {
    const std::vector<std::string> running = RunningWorkers();
    return std::count(running.begin(), running.end(), "journal-checkpoint");
  };
  // None run before the journal opens, so the count of 1 further down belongs to this journal.
  ASSERT_EQ(checkpointWorkers(), 0);
  {
    OrderJournal journal;
    ASSERT_TRUE(journal.Open(Path(), "shop-a", nullptr));
    // In WAL mode committed pages reach the database file only through a
    // checkpoint: its size shows whether one ran.
    const long before = FileSize(Path());
    // Each job carries an 8 KB detail, so every commit adds a few pages.
    for (int i = 0; i < 400; ++i) {
      JournalJob job = Print(std::to_string(i), "chufang:k");
      job.detail.append(8000, 'x');
      std::vector<JournalJob> jobs{job};
      journal.Record(nullptr, std::string(), &jobs);
      // Marking each job done adds a further commit per job.
      journal.MarkDone(jobs[0].id);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 20 ms and stops early once the growth is seen.
    while (FileSize(Path()) < before + 1000000 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(FileSize(Path()), before + 1000000)
        << "no checkpoint copied the WAL back within 20 s (file " << FileSize(Path()) << " bytes, WAL "
        << FileSize(Path() + "-wal") << " bytes)";
    EXPECT_EQ(checkpointWorkers(), 1);
  }
  // Waits up to 10 s for the worker to end now that the journal's scope has closed.
  EXPECT_TRUE(WaitForWorkersNamed({"journal-checkpoint"}, std::chrono::seconds(10)))
      << "the checkpoint worker outlived its journal";
}

}  // namespace
}  // namespace pos::test
