// OrderJournal: the SQLite file behind the push client's work.
//
// Sections:
//   1. statements and times
//   2. opening, moving a broken file aside, pruning
//   3. recording events and work
//   4. state changes and loading
//   5. the print queue the operator sees
#include "network/orderjournal.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "tool/logging.h"
#include "tool/workers.h"

namespace pos {

// ---------------------------------------------------------------------------
// 1. Statements and times
// ---------------------------------------------------------------------------
namespace {

// Seven days in milliseconds (604,800,000). Finished work and seen message ids older than this are
// pruned at each Open.
constexpr std::int64_t kKeepMs = 7LL * 24 * 3600 * 1000;

// Wall-clock milliseconds since the epoch. These are stored in seen_at, created_at and updated_at,
// and compared with the pruning cutoff.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text stored in the kind column. KindFromText is its inverse, so both must list the same
// kinds.
const char* KindText(JobKind kind) {
  switch (kind) {
    case JobKind::kFetch: return "fetch";
    case JobKind::kConfirm: return "confirm";
    case JobKind::kPrint: return "print";
  }
  return "";
}

// Returns false for text that names no known kind and leaves `kind` untouched; JobFrom then skips
// that row.
bool KindFromText(const std::string& text, JobKind* kind) {
  for (JobKind k : {JobKind::kFetch, JobKind::kConfirm, JobKind::kPrint}) {
    if (text == KindText(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// One prepared statement for the scope, taken from the journal's idle
// statements of the open file (prepared when there is none) and handed
// back reset on scope exit; finalised instead when the file it belongs to
// was closed meanwhile. Binds are 1-based. Used under the journal's mutex.
class Statement {
 public:
  // `db` is bound by reference to the journal's db_ member. db_ keeps the pointer the statement
  // was made for, while owner_ follows the member, so the destructor can tell whether the file was
  // closed or replaced. If the prepare fails, stmt_ stays null, and every later call does nothing
  // or reports SQLITE_ERROR.
  Statement(sqlite3* const& db, std::map<std::string, sqlite3_stmt*>& idle, std::string sql)
      : db_(db), owner_(db), idle_(idle), sql_(std::move(sql)) {
    if (!db_) return;
    auto found = idle_.find(sql_);
    if (found != idle_.end()) {
      stmt_ = found->second;
      idle_.erase(found);
    } else if (sqlite3_prepare_v3(db_, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      stmt_ = nullptr;
    }
  }
  // The reset and the cleared bindings let the next user start fresh. idle_ keeps at most one
  // statement for each SQL text.
  ~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // The same SQL in use twice at once: one copy is enough to keep.
    if (owner_ != db_ || !idle_.emplace(sql_, stmt_).second) sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the argument may be a temporary.
    if (stmt_) sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // For statements that return no rows; true only for SQLITE_DONE.
  bool Run() { return Step() == SQLITE_DONE; }
  // Int and Text read the current row: they need ok() and a Step that returned SQLITE_ROW.
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so text
    // containing zero bytes is kept whole.
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3* const& owner_;  // the journal's open file now
  std::map<std::string, sqlite3_stmt*>& idle_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

// seen_message is keyed on (account, message_id), so INSERT OR IGNORE detects a repeated message.
// AUTOINCREMENT keeps pruned ids from being handed out again, which the id <= lastIdAtOpen_ test
// of LoadUnfinished relies on. The indexes serve the per-account state queries and the order
// lookup in Record.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS seen_message ("
    "  account TEXT NOT NULL, message_id TEXT NOT NULL, seen_at INTEGER NOT NULL,"
    "  PRIMARY KEY (account, message_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS work ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  account TEXT NOT NULL, kind TEXT NOT NULL,"
    "  order_id TEXT NOT NULL, order_no TEXT NOT NULL,"
    "  source INTEGER NOT NULL DEFAULT 0, task_kind INTEGER NOT NULL DEFAULT 0,"
    "  role TEXT NOT NULL DEFAULT '', printer TEXT NOT NULL DEFAULT '',"
    "  detail TEXT NOT NULL DEFAULT '',"
    "  state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
    "  next_at INTEGER NOT NULL DEFAULT 0, last_error TEXT NOT NULL DEFAULT '',"
    "  reprint INTEGER NOT NULL DEFAULT 0,"
    "  created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS work_by_state ON work (account, state);"
    "CREATE INDEX IF NOT EXISTS work_by_order ON work (account, order_id, kind);";

// Appends a local-time stamp to the path, in the form ".broken-YYYYMMDD-HHMMSS".
std::string BrokenName(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return path + ".broken-" + stamp;
}

// The print queue watcher of the process.
std::mutex& WatcherLock() {
  static std::mutex m;
  return m;
}
std::function<void()>& Watcher() {
  static std::function<void()> watcher;
  return watcher;
}

// Copies the watcher under its own lock and calls it outside that lock, so the watcher may replace
// itself. Every caller here holds the journal's mutex, so the watcher must not call journal
// methods on the same thread.
void PrintQueueChanged() {
  std::function<void()> watcher;
  {
    std::lock_guard<std::mutex> lock(WatcherLock());
    watcher = Watcher();
  }
  if (watcher) watcher();
}

}  // namespace

// An empty function removes the watcher.
void SetPrintQueueWatcher(std::function<void()> watcher) {
  std::lock_guard<std::mutex> lock(WatcherLock());
  Watcher() = std::move(watcher);
}

// ---------------------------------------------------------------------------
// 2. Opening
// ---------------------------------------------------------------------------

OrderJournal::~OrderJournal() { CloseFile(); }

// What the committing threads and the checkpoint worker share.
struct JournalCheckpoints {
  // The journal file, which the worker opens again on a connection of its own.
  std::string path;
  // Guards the three flags; `wake` is signalled whenever wanted or stop is set.
  std::mutex mutex;
  std::condition_variable wake;
  bool started = false;  // the worker runs (or could not be started)
  bool wanted = false;   // the WAL is long: copy it back
  bool stop = false;     // the journal closed its file
};

namespace {

// WAL pages after which a checkpoint is wanted (SQLite's own default).
constexpr int kCheckpointPages = 1000;

// The worker: one connection of its own, a passive checkpoint whenever
// wanted (it never blocks the journal's writers, and copies what was
// committed when it began), asleep otherwise.
void RunCheckpoints(const std::shared_ptr<JournalCheckpoints>& shared) {
  // Copying pages back is housekeeping: on a busy machine the order work
  // goes first, and the WAL is copied back when the processors have time.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
  // If the open fails the worker ends. Later commits still set wanted, with no one to act on it.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(shared->path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    POS_LOG("order journal checkpoints: " << (db ? sqlite3_errmsg(db) : "cannot open") << "; the WAL grows until the file is closed");
    sqlite3_close_v2(db);
    return;
  }
  // Waits up to 5 seconds for a lock held by the journal's writers before reporting busy.
  sqlite3_busy_timeout(db, 5000);
  // A connection knows the file is in WAL mode only once it has read it;
  // before that a checkpoint does nothing.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    // The predicate guards against spurious wakeups. Because wanted is a single flag, several
    // requests made while a checkpoint runs fold into one more round.
    shared->wake.wait(lock, [&] { return shared->wanted || shared->stop; });
    if (shared->stop) break;
    shared->wanted = false;
    // The lock is released during the checkpoint, so WalCommitted never waits on it.
    lock.unlock();
    int walPages = 0;
    int copied = 0;
    // PASSIVE copies what it can without waiting on readers or writers, so SQLITE_BUSY is expected
    // and not logged.
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &walPages, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      POS_LOG("order journal checkpoint failed: " << sqlite3_errmsg(db));
    }
    lock.lock();
  }
  lock.unlock();
  sqlite3_close_v2(db);
}

// The WAL hook runs after each commit on the journal's connection and receives the WAL's page
// count. Below 1000 pages it does nothing. At or above that, it starts the worker on the first
// such commit and wakes it. `arg` points at the journal's checkpoints_ member, not at the shared
// object, so the hook must be removed before that member changes.
int WalCommitted(void* arg, sqlite3*, const char*, int walPages) {
  if (walPages < kCheckpointPages) return SQLITE_OK;
  auto* shared = static_cast<std::shared_ptr<JournalCheckpoints>*>(arg);
  std::lock_guard<std::mutex> lock((*shared)->mutex);
  if (!(*shared)->started) {
    (*shared)->started = true;
    // The worker holds its own reference, so the shared state outlives CloseFile's reset.
    std::shared_ptr<JournalCheckpoints> mine = *shared;
    if (!StartWorker("journal-checkpoint", [mine] { RunCheckpoints(mine); })) {
      POS_LOG("order journal checkpoints: no worker; the WAL grows until the file is closed");
    }
  }
  (*shared)->wanted = true;
  (*shared)->wake.notify_one();
  return SQLITE_OK;
}

}  // namespace

// The order matters. The hook is removed first, so no commit reaches checkpoints_ after the reset.
// Then the worker is stopped. The statements are finalised before the connection closes. With
// nothing open, this only clears the members.
void OrderJournal::CloseFile() {
  if (db_) sqlite3_wal_hook(db_, nullptr, nullptr);
  if (checkpoints_) {
    std::lock_guard<std::mutex> lock(checkpoints_->mutex);
    checkpoints_->stop = true;
    checkpoints_->wake.notify_one();
  }
  // Drops the journal's reference; the worker keeps its own until it sees stop and closes its
  // connection.
  checkpoints_.reset();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Runs one or more SQL statements. On failure it logs SQLite's message, or the code's text when
// there is none, and frees it.
bool OrderJournal::Exec(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    POS_LOG("order journal: " << (error ? error : sqlite3_errstr(rc)));
    sqlite3_free(error);
    return false;
  }
  return true;
}

bool OrderJournal::OpenFile(const std::string& path, Sync sync) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    POS_LOG("order journal " << path << " cannot be opened: " << sqlite3_errmsg(db_));
    CloseFile();
    return false;
  }
  // Makes the file private to the program's user, like its folder.
  chmod(path.c_str(), 0600);
  sqlite3_busy_timeout(db_, 5000);
  // WAL with synchronous=NORMAL: each commit is one append to the WAL file,
  // safe against a killed process; see the header for a power cut.
  if (!(Exec("PRAGMA journal_mode=WAL;") &&
        Exec(sync == Sync::kFull ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;") &&
        Exec(kSchema))) {
    return false;
  }
  // Checkpoints by the worker instead of inside a commit (see the header).
  checkpoints_ = std::make_shared<JournalCheckpoints>();
  checkpoints_->path = path;
  // The hook receives the address of checkpoints_; see WalCommitted.
  sqlite3_wal_hook(db_, &WalCommitted, &checkpoints_);
  return true;
}

// A file SQLite rejects as not a database or corrupt is renamed aside, its -wal and -shm files are
// deleted, the operator is told, and a fresh file is created. Any other failure is simply tried
// once more. If that second open fails, the journal is degraded and returns false; later calls
// find db_ null and the work stays in memory.
bool OrderJournal::Open(const std::string& path, const std::string& account, Notice notice,
                        Sync sync) {
  std::lock_guard<std::mutex> lock(mutex_);
  account_ = account;
  path_ = path;
  notice_ = std::move(notice);
  // The folder is private to the program's user, like the file.
  const std::string::size_type slash = path.rfind('/');
  // Creates only the last folder and ignores mkdir's result (an existing folder, for instance); a
  // real problem shows up as an open failure. slash > 0 skips a file directly under "/".
  if (slash != std::string::npos && slash > 0) mkdir(path.substr(0, slash).c_str(), 0700);
  if (!OpenFile(path, sync)) {
    // Read before CloseFile, which sets db_ to null.
    const int code = db_ ? sqlite3_errcode(db_) : SQLITE_CANTOPEN;
    CloseFile();
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
      const std::string aside = BrokenName(path);
      std::rename(path.c_str(), aside.c_str());
      // The old file's -wal and -shm files are removed, so the new file starts without them.
      std::remove((path + "-wal").c_str());
      std::remove((path + "-shm").c_str());
      POS_LOG("order journal " << path << " is not a database; moved aside to " << aside);
      if (notice_) notice_("订单记录文件已损坏，已另存为 " + aside + " 并重新建立");
    }
    // db_ is always null after CloseFile, so this always makes the second attempt.
    if (!db_ && !OpenFile(path, sync)) {
      CloseFile();
      degraded_ = true;
      POS_LOG("order journal unavailable; pending work is kept in memory only");
      if (notice_) notice_("订单记录文件无法打开，待处理的打印和接单只保存在内存中");
      return false;
    }
  }
  // Rows up to this id existed before this session. LoadUnfinished loads only those, so work
  // recorded after Open is not loaded as leftover.
  Statement last(db_, statements_, "SELECT COALESCE(MAX(id), 0) FROM work");
  if (last.Step() == SQLITE_ROW) lastIdAtOpen_ = last.Int(0);

  // Pruning covers every account in the file. Only seen ids and done, failed or deleted work older
  // than seven days go; pending and printing work is kept however old. Errors here are ignored.
  const std::int64_t cutoff = NowMs() - kKeepMs;
  Statement seen(db_, statements_, "DELETE FROM seen_message WHERE seen_at < ?");
  seen.Bind(1, cutoff).Run();
  Statement work(db_, statements_, "DELETE FROM work WHERE state IN ('done', 'failed', 'deleted') AND updated_at < ?");
  work.Bind(1, cutoff).Run();
  return true;
}

bool OrderJournal::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_ != nullptr;
}

bool OrderJournal::Degraded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return degraded_;
}

// Only the first failure after a successful write notifies the operator; later ones are only
// logged. InTransaction clears degraded_ at the next successful commit.
void OrderJournal::Degrade(const char* what) {
  const std::string error = db_ ? sqlite3_errmsg(db_) : "no journal file";
  POS_LOG("order journal cannot be written (" << what << "): " << error
                                              << "; work continues from memory");
  if (!degraded_ && notice_) {
    notice_("订单记录无法写入磁盘（" + error + "），打印和接单暂存在内存中，请检查磁盘空间");
  }
  degraded_ = true;
}

// ---------------------------------------------------------------------------
// 3. Recording
// ---------------------------------------------------------------------------

bool OrderJournal::InTransaction(const char* what, const std::function<bool()>& body) {
  // With no file, returns false without running the body; a failed Open has already set degraded_.
  if (!db_) return false;
  // IMMEDIATE takes the write lock at the start, so the body's reads and writes see one consistent
  // file. A busy file is waited on up to the 5-second timeout.
  if (!Exec("BEGIN IMMEDIATE")) {
    Degrade(what);
    return false;
  }
  // A body that returns false, or a COMMIT that fails, degrades the journal and rolls back; an
  // error from the ROLLBACK itself is only logged.
  if (body() && Exec("COMMIT")) {
    if (degraded_) {
      POS_LOG("order journal written again");
      degraded_ = false;
    }
    return true;
  }
  Degrade(what);
  Exec("ROLLBACK");
  return false;
}

// Binds 15 values, with the state fixed to 'pending' and both created_at and updated_at set to
// now. On success the job receives its row id, which is positive.
bool OrderJournal::InsertJob(JournalJob* job) {
  Statement insert(db_, statements_,
                   "INSERT INTO work (account, kind, order_id, order_no, source, task_kind, role,"
                   " printer, detail, state, attempts, next_at, last_error, reprint, created_at,"
                   " updated_at) VALUES (?,?,?,?,?,?,?,?,?,'pending',?,?,?,?,?,?)");
  const std::int64_t now = NowMs();
  insert.Bind(1, account_).Bind(2, std::string(KindText(job->kind))).Bind(3, job->order_id);
  insert.Bind(4, job->order_no).Bind(5, std::int64_t{job->source}).Bind(6, std::int64_t{job->task_kind});
  insert.Bind(7, job->role).Bind(8, job->printer).Bind(9, job->detail);
  insert.Bind(10, std::int64_t{job->attempts}).Bind(11, job->next_at_ms).Bind(12, job->last_error);
  insert.Bind(13, std::int64_t{job->reprint ? 1 : 0}).Bind(14, now).Bind(15, now);
  if (!insert.Run()) return false;
  job->id = sqlite3_last_insert_rowid(db_);
  return true;
}

// Deduplicates first by message id, then by a newOrderId already present as a fetch with source 1
// and task_kind 1. Either match gives kRepeat and inserts no job. When the file cannot be written,
// the ids go into the memory sets and the jobs get ids counting down from nextMemoryId_; the
// result is still kAdded.
OrderJournal::RecordResult OrderJournal::Record(const std::string* messageId,
                                                const std::string& newOrderId,
                                                std::vector<JournalJob>* jobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // What this session saw while the file could not be written counts too.
  if ((messageId && memorySeen_.count(*messageId) != 0) ||
      (!newOrderId.empty() && memoryOrders_.count(newOrderId) != 0)) {
    return RecordResult::kRepeat;
  }
  bool repeat = false;
  const bool written = InTransaction("record", [&] {
    if (messageId) {
      Statement seen(db_, statements_, "INSERT OR IGNORE INTO seen_message (account, message_id, seen_at) VALUES (?,?,?)");
      seen.Bind(1, account_).Bind(2, *messageId).Bind(3, NowMs());
      if (!seen.Run()) return false;
      // Zero changes means the pair was already there. The body returns true, so the transaction
      // commits without adding any jobs.
      if (sqlite3_changes(db_) == 0) {
        repeat = true;
        return true;
      }
    }
    if (!newOrderId.empty()) {
      Statement known(db_, statements_,
                      "SELECT 1 FROM work WHERE account = ? AND order_id = ? AND kind = 'fetch'"
                      " AND source = 1 AND task_kind = 1 LIMIT 1");
      known.Bind(1, account_).Bind(2, newOrderId);
      const int rc = known.Step();
      if (rc == SQLITE_ROW) {
        repeat = true;
        return true;
      }
      // Any result other than "no row" aborts, and the rollback also undoes the seen message id
      // inserted above.
      if (rc != SQLITE_DONE) return false;
    }
    for (JournalJob& job : *jobs) {
      if (!InsertJob(&job)) return false;
    }
    return true;
  });
  if (written) return repeat ? RecordResult::kRepeat : RecordResult::kAdded;
  // Kept in memory for this session.
  if (messageId) memorySeen_.insert(*messageId);
  if (!newOrderId.empty()) memoryOrders_.insert(newOrderId);
  for (JournalJob& job : *jobs) job.id = nextMemoryId_--;
  return RecordResult::kAdded;
}

// A fetchId of 0 or less is a memory-only fetch, so only its print jobs are written. If writing
// fails, the print jobs get memory ids. The watcher is told in both cases.
void OrderJournal::CompleteFetch(std::int64_t fetchId, std::vector<JournalJob>* printJobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool written = InTransaction("fetch done", [&] {
    if (fetchId > 0) {
      Statement done(db_, statements_, "UPDATE work SET state = 'done', updated_at = ? WHERE id = ?");
      if (!done.Bind(1, NowMs()).Bind(2, fetchId).Run()) return false;
    }
    for (JournalJob& job : *printJobs) {
      if (!InsertJob(&job)) return false;
    }
    return true;
  });
  if (!written) {
    for (JournalJob& job : *printJobs) job.id = nextMemoryId_--;
  }
  PrintQueueChanged();
}

// ---------------------------------------------------------------------------
// 4. State changes and loading
// ---------------------------------------------------------------------------

void OrderJournal::Update(const char* what, const std::function<bool()>& body) {
  // Single statements without a transaction; a failure degrades the journal. Unlike InTransaction,
  // a success does not clear degraded_.
  if (!db_) return;
  if (body()) return;
  Degrade(what);
}

// Ids of 0 or less are memory-only jobs and are not written. Only print jobs change state, to
// 'printing'; fetch and confirm jobs keep their state while attempts and reprint are saved.
void OrderJournal::MarkStarted(const JournalJob& job) {
  if (job.id <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Update("started", [&] {
    Statement s(db_, statements_,
                "UPDATE work SET state = CASE kind WHEN 'print' THEN 'printing' ELSE state END,"
                " attempts = ?, reprint = ?, updated_at = ? WHERE id = ?");
    return s.Bind(1, std::int64_t{job.attempts}).Bind(2, std::int64_t{job.reprint ? 1 : 0})
        .Bind(3, NowMs()).Bind(4, job.id).Run();
  });
  PrintQueueChanged();
}

void OrderJournal::MarkDone(std::int64_t id) {
  if (id <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Update("done", [&] {
    Statement s(db_, statements_, "UPDATE work SET state = 'done', last_error = '', updated_at = ? WHERE id = ?");
    return s.Bind(1, NowMs()).Bind(2, id).Run();
  });
  PrintQueueChanged();
}

// Returns the job to 'pending' with its new schedule and error. A row the operator deleted in the
// meantime stays deleted, as in MarkFailed.
void OrderJournal::MarkRetry(const JournalJob& job) {
  if (job.id <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Update("retry", [&] {
    Statement s(db_, statements_,
                "UPDATE work SET state = 'pending', attempts = ?, next_at = ?, last_error = ?,"
                " reprint = ?, updated_at = ? WHERE id = ? AND state <> 'deleted'");
    return s.Bind(1, std::int64_t{job.attempts}).Bind(2, job.next_at_ms).Bind(3, job.last_error)
        .Bind(4, std::int64_t{job.reprint ? 1 : 0}).Bind(5, NowMs()).Bind(6, job.id).Run();
  });
  PrintQueueChanged();
}

void OrderJournal::MarkFailed(std::int64_t id, const std::string& error) {
  if (id <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Update("failed", [&] {
    Statement s(db_, statements_,
                "UPDATE work SET state = 'failed', last_error = ?, updated_at = ? WHERE id = ? AND state <> 'deleted'");
    return s.Bind(1, error).Bind(2, NowMs()).Bind(3, id).Run();
  });
  PrintQueueChanged();
}

namespace {

// The order of these columns is the index order RowFrom and JobFrom read, from 0 for id to 15 for
// kind. Adding or moving a column means changing both.
const char* const kQueueColumns =
    "SELECT id, order_id, order_no, role, printer, state, attempts, next_at, last_error, reprint,"
    " created_at, updated_at, source, task_kind, detail, kind FROM work";

// Columns 12 to 15 are not needed for the queue view; ListPrintQueue fills in `reason` afterwards.
PrintQueueRow RowFrom(const Statement& s) {
  PrintQueueRow row;
  row.id = s.Int(0);
  row.order_id = s.Text(1);
  row.order_no = s.Text(2);
  row.role = s.Text(3);
  row.printer = s.Text(4);
  row.state = s.Text(5);
  row.attempts = static_cast<int>(s.Int(6));
  row.next_at_ms = s.Int(7);
  row.last_error = s.Text(8);
  row.reprint = s.Int(9) != 0;
  row.created_at_ms = s.Int(10);
  row.updated_at_ms = s.Int(11);
  return row;
}

// A row of the columns above as work to do; false for a kind this version
// does not know. A job found printing may be on paper in part: it is
// printed again, marked.
bool JobFrom(const Statement& s, JournalJob* out) {
  JournalJob job;
  // For an unknown kind it returns false before `out` is touched.
  if (!KindFromText(s.Text(15), &job.kind)) return false;
  job.id = s.Int(0);
  job.order_id = s.Text(1);
  job.order_no = s.Text(2);
  job.role = s.Text(3);
  job.printer = s.Text(4);
  job.attempts = static_cast<int>(s.Int(6));
  job.next_at_ms = s.Int(7);
  job.last_error = s.Text(8);
  // A row saved as 'printing' was cut off mid-print, so it is flagged as a reprint even when the
  // saved flag is 0.
  job.reprint = s.Int(9) != 0 || s.Text(5) == "printing";
  job.source = static_cast<int>(s.Int(12));
  job.task_kind = static_cast<int>(s.Int(13));
  job.detail = s.Text(14);
  *out = std::move(job);
  return true;
}

}  // namespace

// Returns only this account's pending and printing rows that existed at Open, oldest first. With
// no file the Statement fails and the result is empty.
std::vector<JournalJob> OrderJournal::LoadUnfinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<JournalJob> jobs;
  Statement s(db_, statements_, (std::string(kQueueColumns) +
                    " WHERE account = ? AND state IN ('pending', 'printing') AND id <= ? ORDER BY id")
                       .c_str());
  s.Bind(1, account_).Bind(2, lastIdAtOpen_);
  while (s.Step() == SQLITE_ROW) {
    JournalJob job;
    if (JobFrom(s, &job)) jobs.push_back(std::move(job));
  }
  return jobs;
}

// Returns -1 when the query fails, including when no file is open, so 0 is always a real count.
int OrderJournal::Count(JobKind kind, const std::string& state) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, statements_, "SELECT COUNT(*) FROM work WHERE account = ? AND kind = ? AND state = ?");
  s.Bind(1, account_).Bind(2, std::string(KindText(kind))).Bind(3, state);
  return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : -1;
}

// ---------------------------------------------------------------------------
// 5. The print queue
// ---------------------------------------------------------------------------


std::vector<PrintQueueRow> OrderJournal::ListPrintQueue(int printed) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PrintQueueRow> rows;
  {
    Statement s(db_, statements_, (std::string(kQueueColumns) +
                      " WHERE account = ? AND kind = 'print' AND state IN ('pending', 'printing', 'failed')"
                      " ORDER BY id").c_str());
    s.Bind(1, account_);
    while (s.Step() == SQLITE_ROW) rows.push_back(RowFrom(s));
  }
  // A printer serves its jobs in order: those behind its first waiting job
  // wait for the same reason.
  std::map<std::string, std::string> printerTrouble;
  // Rows come in id order, so the first non-failed row of each printer sets that printer's
  // trouble, even when its error is empty. For example, if printer P has job 5 pending with "no
  // paper" and job 8 pending with no error, job 8's reason becomes "no paper". Failed rows show
  // their own error and set no trouble.
  for (PrintQueueRow& row : rows) {
    if (row.state == "failed") {
      row.reason = row.last_error;
      continue;
    }
    auto trouble = printerTrouble.find(row.printer);
    if (trouble == printerTrouble.end()) trouble = printerTrouble.emplace(row.printer, row.last_error).first;
    row.reason = row.last_error.empty() ? trouble->second : row.last_error;
  }
  // Then up to `printed` done jobs are appended after the waiting ones, most recently finished
  // first. In SQLite a negative LIMIT means no limit.
  Statement done(db_, statements_, (std::string(kQueueColumns) +
                       " WHERE account = ? AND kind = 'print' AND state = 'done'"
                       " ORDER BY updated_at DESC, id DESC LIMIT ?").c_str());
  done.Bind(1, account_).Bind(2, std::int64_t{printed});
  while (done.Step() == SQLITE_ROW) rows.push_back(RowFrom(done));
  return rows;
}

int OrderJournal::CountWaitingPrints() {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement s(db_, statements_,
              "SELECT COUNT(*) FROM work WHERE account = ? AND kind = 'print'"
              " AND state IN ('pending', 'printing', 'failed')");
  s.Bind(1, account_);
  // Returns 0 when the query fails, unlike Count, which returns -1.
  return s.Step() == SQLITE_ROW ? static_cast<int>(s.Int(0)) : 0;
}

// Marks the row instead of removing it: MarkRetry and MarkFailed then skip it, and pruning removes
// it after seven days. Done jobs cannot be deleted. A failed UPDATE degrades the journal.
bool OrderJournal::DeletePrintJob(std::int64_t id) {
  if (id <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  Statement s(db_, statements_,
              "UPDATE work SET state = 'deleted', last_error = '已删除', updated_at = ?"
              " WHERE id = ? AND account = ? AND kind = 'print' AND state IN ('pending', 'printing', 'failed')");
  if (!s.Bind(1, NowMs()).Bind(2, id).Bind(3, account_).Run()) {
    Degrade("delete");
    return false;
  }
  // sqlite3_changes counts the rows this UPDATE changed: 0 when the id is unknown, done, already
  // deleted or belongs to another account.
  const bool changed = sqlite3_changes(db_) == 1;
  if (changed) PrintQueueChanged();
  return changed;
}

// Within one transaction, it moves a failed job back to pending and sets next_at to 0 for any
// waiting job, so the read and the update see the same row. An unknown or finished id gives false
// without degrading the journal. `job` receives the row with next_at 0; `wasFailed` may be null.
bool OrderJournal::RetryPrintJobNow(std::int64_t id, JournalJob* job, bool* wasFailed) {
  if (id <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  bool found = false;
  const bool written = InTransaction("retry now", [&] {
    Statement s(db_, statements_, (std::string(kQueueColumns) +
                      " WHERE id = ? AND account = ? AND kind = 'print' AND state IN ('pending', 'printing', 'failed')")
                         .c_str());
    s.Bind(1, id).Bind(2, account_);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    if (!JobFrom(s, job)) return false;  // the query asks for print jobs only
    job->next_at_ms = 0;
    if (wasFailed) *wasFailed = s.Text(5) == "failed";
    found = true;
    Statement u(db_, statements_,
                "UPDATE work SET state = CASE state WHEN 'failed' THEN 'pending' ELSE state END,"
                " next_at = 0, updated_at = ? WHERE id = ?");
    return u.Bind(1, NowMs()).Bind(2, id).Run();
  });
  const bool changed = written && found;
  if (changed) PrintQueueChanged();
  return changed;
}

// Copies a done print job into a new pending row with no attempts and no error; the done row stays
// in the printed list.
bool OrderJournal::ReprintJob(std::int64_t id, JournalJob* job) {
  if (id <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!db_) return false;
  bool found = false;
  const bool written = InTransaction("reprint", [&] {
    Statement s(db_, statements_, (std::string(kQueueColumns) +
                      " WHERE id = ? AND account = ? AND kind = 'print' AND state = 'done'").c_str());
    s.Bind(1, id).Bind(2, account_);
    const int rc = s.Step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return false;
    if (!JobFrom(s, job)) return false;  // the query asks for print jobs only
    // A copy the operator asked for: a new job of its own, not a repair.
    job->id = 0;
    job->attempts = 0;
    job->next_at_ms = 0;
    job->last_error.clear();
    job->reprint = false;
    found = true;
    return InsertJob(job);
  });
  const bool changed = written && found;
  if (changed) PrintQueueChanged();
  return changed;
}

}  // namespace pos
