// OrderJournal: the push client's durable record of unattended work, a
// SQLite file of its own (db/journal.db beside the program), so that a
// crash, a kill or a log-out loses no order and prints none twice unmarked.
//
// It holds, per account:
//   seen_message  every pushed message id handled (repeats are dropped, also
//                 after a restart); kept 7 days
//   work          one row per unit of work: an order to fetch ("fetch"), an
//                 automatic confirmation ("confirm") and a print job for one
//                 printer ("print", with the fetched order detail it prints),
//                 with its state (pending, printing, done, failed), attempts,
//                 next attempt time and last error; finished rows kept 7 days
//
// A pushed message and the work it causes are written in one transaction
// before the MQTT callback returns, so the broker's acknowledgement implies
// the work is on disk. The file runs in WAL mode with synchronous=NORMAL: a
// committed transaction is in the operating system's hands at once, so a
// killed process loses nothing; a power cut can lose the transactions of
// the last moments (those not yet synced to the disk) but never corrupts
// the file. What a power cut loses is found again by the catch-up with the
// platform's list of new orders after the next login.
//
// When the file cannot be written (a full disk, a read-only folder) the
// journal says so once through its notice, and work goes on from memory:
// rows that could not be written get negative ids, and repeats are still
// recognised for the rest of the session. A file that is not a database is
// moved aside as "journal.db.broken-<time>" and a new one is started.
//
// Copying the WAL back into the file (a checkpoint, with its syncs) is kept
// off the writers' path: once the WAL holds 1000 pages a commit wakes the
// worker "journal-checkpoint", which does it on a connection of its own
// while work goes on; it is started on first need and ends with the file.
//
// Threads: every method may be called from any thread; one mutex serialises
// the file. No network, printer or sound work happens under it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pos {

enum class JobKind { kFetch, kConfirm, kPrint };

struct JournalJob {
  std::int64_t id = 0;  // journal row id; negative when kept in memory only
  JobKind kind = JobKind::kFetch;
  std::string order_id;
  std::string order_no;
  int source = 1;       // fetch: 1 pushed (or caught up), 2 a print button
  int task_kind = 1;    // fetch: 1 new order or print request, 3 refund request
  std::string role;     // print: "shouyin", "tuikuan", "biaoqian", "chufang"
  std::string printer;  // print: the printer's queue: "shouyin", "biaoqian", "chufang:<date>"
  std::string detail;   // print: the order detail (JSON) it prints
  int attempts = 0;     // attempts made so far
  bool reprint = false;            // print: part of it may already be on paper
  std::int64_t next_at_ms = 0;     // wall-clock ms of the next attempt; 0 at once
  std::string last_error;
};

// A print job as the print queue page lists it.
struct PrintQueueRow {
  std::int64_t id = 0;
  std::string order_id;
  std::string order_no;
  std::string role;     // "shouyin", "tuikuan", "biaoqian", "chufang"
  std::string printer;  // "shouyin", "biaoqian", "chufang:<date>"
  std::string state;    // "pending", "printing", "failed", "done"
  int attempts = 0;
  std::int64_t next_at_ms = 0;
  std::string last_error;
  // Why it waits, for the operator: its own last error; for a job not yet
  // tried that waits behind another of its printer, that one's.
  std::string reason;
  bool reprint = false;
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;
};

// Told, on the thread that made the change, whenever a print job of any
// journal of the process was added or changed state (the print queue page
// refreshes then). It must not call back into a journal; posting a window
// message is what it is for. nullptr removes it.
void SetPrintQueueWatcher(std::function<void()> watcher);

// Shared with the checkpoint worker (orderjournal.cpp).
struct JournalCheckpoints;

class OrderJournal {
 public:
  // The notice is told, once per kind of trouble, what the operator must
  // know: the journal was replaced, or cannot be written.
  using Notice = std::function<void(const std::string& text)>;

  OrderJournal() = default;
  ~OrderJournal();
  OrderJournal(const OrderJournal&) = delete;
  OrderJournal& operator=(const OrderJournal&) = delete;

  // How a commit reaches the disk: kNormal (the program's) survives a
  // killed process; kFull also survives a power cut, at an fsync per
  // commit (the benchmark compares both).
  enum class Sync { kNormal, kFull };

  // Opens (or creates) the file for `account` and removes finished rows and
  // seen message ids older than 7 days. A file that is not a database is
  // moved aside and replaced. False when no file could be used at all; the
  // journal then works from memory.
  bool Open(const std::string& path, const std::string& account, Notice notice,
            Sync sync = Sync::kNormal);
  bool IsOpen() const;
  // True while writes fail and work is kept in memory.
  bool Degraded() const;

  enum class RecordResult { kAdded, kRepeat };
  // Records one event and the work it causes, in one transaction:
  //   `messageId` (when not null) is marked seen; a message seen before is
  //   a repeat;
  //   `newOrderId` (when not empty) is a new order: one already known (a
  //   pushed or caught-up order fetched before) is a repeat too;
  //   `jobs` are added, and get their ids.
  // A repeat adds nothing.
  RecordResult Record(const std::string* messageId, const std::string& newOrderId,
                      std::vector<JournalJob>* jobs);

  // A fetch succeeded: the fetch row is done and its print jobs are added
  // (they get their ids), in one transaction.
  void CompleteFetch(std::int64_t fetchId, std::vector<JournalJob>* printJobs);

  // An attempt is about to be made: attempts counted, and a print job's
  // state becomes "printing". Found so after a restart, a print job is
  // printed again marked, and a confirmation checks the order's state
  // before it is sent again.
  void MarkStarted(const JournalJob& job);
  void MarkDone(std::int64_t id);
  // Another attempt at job.next_at_ms; keeps attempts, reprint and error.
  void MarkRetry(const JournalJob& job);
  // Given up for a stated reason.
  void MarkFailed(std::int64_t id, const std::string& error);

  // The account's unfinished work (pending, or printing when the program
  // died), oldest first, written before this object opened the file; a job
  // found printing comes back with `reprint` set.
  std::vector<JournalJob> LoadUnfinished();

  // ---- the print queue page ----
  // The account's print jobs that wait (pending, printing) or were given up
  // (failed), oldest first, then the last `printed` done ones, newest
  // first. Jobs kept in memory only are not listed.
  std::vector<PrintQueueRow> ListPrintQueue(int printed = 50);
  // Print jobs pending, printing or failed.
  int CountWaitingPrints();
  // The operator deletes a job that waits or failed: its state becomes
  // "deleted" (kept 7 days like finished rows, never taken up again).
  // False when no such job waits.
  bool DeletePrintJob(std::int64_t id);
  // The operator wants a waiting or failed job tried now: its next attempt
  // time is cleared and a failed one is pending again. *job receives it
  // (to hand to its printer's worker), *wasFailed whether it had been given
  // up (and so is in no worker's queue). False when no such job waits.
  bool RetryPrintJobNow(std::int64_t id, JournalJob* job, bool* wasFailed = nullptr);
  // The operator wants a printed job once more: a new pending job with the
  // same order detail, role and printer (*job, with its new id). False when
  // `id` is not a printed job.
  bool ReprintJob(std::int64_t id, JournalJob* job);

  // Counts of the account's rows by kind and state, for tests and the log.
  int Count(JobKind kind, const std::string& state);

 private:
  bool OpenFile(const std::string& path, Sync sync);
  void CloseFile();
  bool Prepare();
  // Runs `body` in a transaction; on failure rolls back, turns to memory
  // and returns false.
  bool InTransaction(const char* what, const std::function<bool()>& body);
  bool InsertJob(JournalJob* job);
  bool Exec(const char* sql);
  void Degrade(const char* what);
  void Update(const char* what, const std::function<bool()>& body);

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  // Statements of the open file not in use right now, by their SQL: each is
  // prepared once and reused (parsing was a good part of every commit's
  // cost). Finalised when the file closes.
  std::map<std::string, sqlite3_stmt*> statements_;
  // The checkpoint worker's hand-over, shared with it (orderjournal.cpp).
  std::shared_ptr<JournalCheckpoints> checkpoints_;
  std::string account_;
  std::string path_;
  Notice notice_;
  bool degraded_ = false;
  std::int64_t lastIdAtOpen_ = 0;
  std::int64_t nextMemoryId_ = -1;
  // While the file cannot be written: what was seen in this session.
  std::set<std::string> memorySeen_;
  std::set<std::string> memoryOrders_;
};

}  // namespace pos
