// CSqlite3: table creation and upgrade, loading the stores, rewriting tables.
#include "tool/csqlite3.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/programdir.h"
#include "tool/logging.h"
#include "tool/privatefiles.h"

namespace {

// Passed to sqlite3_busy_timeout in the constructor: a lock held by another connection is retried
// for up to five seconds before a statement gives up with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// name is UNIQUE, so an INSERT of a second row with the same name fails, and RewriteTable then
// rolls the whole rewrite back.
const char* const kCreateConfig =
    "CREATE TABLE pos_config(name  CHAR(100)  UNIQUE       NOT NULL,value CHAR(2000)              NOT NULL);";
// Column order matters: InitConfig reads rows with SELECT * by position, with id at 0 and date
// through fenlei_ids at 1 to 7. New tables get fenlei and fenlei_ids here; older tables get them
// from the two ALTER statements below.
const char* const kCreateChufang =
    "CREATE TABLE pos_chufang_printer(id         INTEGER          PRIMARY KEY AUTOINCREMENT,"
    "date       CHAR(100)        NOT NULL,name       CHAR(100)        NOT NULL,"
    "ip         CHAR(100)        NOT NULL,guige      CHAR(100)        NOT NULL,"
    "fendan     CHAR(100)        NOT NULL,fenlei     CHAR(100)        NOT NULL,"
    "fenlei_ids CHAR(2000)              );";
const char* const kCreateUser =
    "CREATE TABLE pos_user(id         INTEGER          PRIMARY KEY AUTOINCREMENT,"
    "username       CHAR(100)        NOT NULL,password         CHAR(100)        NOT NULL);";
// The defaults fill the new NOT NULL column for rows that already exist, and SQLite accepts an
// added NOT NULL column only with a non-NULL default. '0' is the fenlei value that kitchen
// printing logs as category printing off.
const char* const kAlterFenlei =
    "ALTER TABLE pos_chufang_printer add fenlei     CHAR(100)         NOT NULL DEFAULT '0';";
const char* const kAlterFenleiIds =
    "ALTER TABLE pos_chufang_printer add fenlei_ids CHAR(2000) NOT NULL DEFAULT '';";

// A NULL column yields an empty string. The length comes from sqlite3_column_bytes, read after
// sqlite3_column_text, so a value holding a NUL byte is kept whole rather than cut there.
std::string ColumnText(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding outlives the string; the explicit
  // length lets values contain NUL bytes.
  sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// Owns a prepared statement.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  // On a failed prepare stmt ends up nullptr, which operator bool reports, so every caller tests
  // the object before stepping.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
  }
  // sqlite3_finalize accepts nullptr, so a statement that failed to prepare needs no special case
  // here.
  ~Statement() { sqlite3_finalize(stmt); }
  explicit operator bool() const { return stmt != nullptr; }
};

}  // namespace

// Order matters: the directory must exist before the file, and the file before sqlite3_open, so
// that SQLite creates neither of them with its default permissions.
CSqlite3::CSqlite3() {
  const std::string dir = pos::platform::GetProgramDir() + "/db";
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    POS_LOG("folderPath:" << dir << "，没有找到对应的目录，即将创建");
    if (!pos::EnsurePrivateDir(dir)) {
      POS_LOG("新建 db 目录失败！");
    } else {
      POS_LOG("新建 db 目录成功！");
    }
  } else {
    pos::EnsurePrivateDir(dir);  // a folder of an earlier version is narrowed
  }
  const std::string file = dir + "/pos.db";
  // The file exists with mode 0600 before SQLite opens it; SQLite gives its
  // journal the database file's mode.
  pos::EnsurePrivateFile(file);
  // sqlite3_open usually hands back a handle even when it fails; that handle carries the error
  // text for ErrorText and is closed by the destructor.
  open_result_ = sqlite3_open(file.c_str(), &db_);
  if (open_result_ != SQLITE_OK) {
    POS_LOG("Can't open database: " << ErrorText());
  }
  // db_ stays nullptr only when SQLite could not allocate a handle at all.
  if (db_) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Rewritten rows (remembered accounts among them) leave no old bytes
    // behind in the file's free pages.
    sqlite3_exec(db_, "PRAGMA secure_delete = ON;", nullptr, nullptr, nullptr);
  }
}

std::string CSqlite3::MoveAsideIfNotDatabase() {
  const std::string file = pos::platform::GetProgramDir() + "/db/pos.db";
  int probe = SQLITE_OK;
  {
    // The connection lives in this inner scope, so it is closed before the rename below moves the
    // file.
    CSqlite3 db;
    if (db.open_result_ != SQLITE_OK) return std::string();
    // Opening succeeds on any file because SQLite reads the header lazily; reading sqlite_master
    // is where a non-database first fails, with SQLITE_NOTADB or SQLITE_CORRUPT, either at prepare
    // or at step.
    Statement q(db.db_, "SELECT COUNT(*) FROM sqlite_master;");
    probe = q ? sqlite3_step(q.stmt) : sqlite3_errcode(db.db_);
    if (probe == SQLITE_ROW) return std::string();
    probe = sqlite3_errcode(db.db_);
  }
  // Only a file that is not (or no longer) a database is moved; a locked
  // or unreadable one is left for the ordinary error paths.
  if (probe != SQLITE_NOTADB && probe != SQLITE_CORRUPT) return std::string();
  // The stamp has the form YYYYMMDD-hhmmss in local time, 15 characters for a four-digit year,
  // well inside 32 bytes.
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string aside = file + ".broken-" + stamp;
  // If the database file cannot be moved, its journal files are not moved either, and the caller
  // gets "" just as for a good file.
  if (std::rename(file.c_str(), aside.c_str()) != 0) {
    POS_LOG("pos.db is not a database and could not be moved aside: " << std::strerror(errno));
    return std::string();
  }
  // Journal files follow the database under the same suffixes; a missing one makes its rename
  // fail, and that failure is ignored.
  for (const char* side : {"-journal", "-wal", "-shm"}) std::rename((file + side).c_str(), (aside + side).c_str());
  POS_LOG("pos.db is not a database (" << sqlite3_errstr(probe) << "); moved aside as " << aside
                                       << ", starting with the default settings");
  return aside;
}

// Every Statement in this file is a local that goes out of scope before its connection object
// does, so no prepared statement is left to stop sqlite3_close.
CSqlite3::~CSqlite3() {
  if (db_) sqlite3_close(db_);
}

std::string CSqlite3::ErrorText() const {
  // db_ is nullptr only when sqlite3_open could not allocate a handle, hence the fixed text.
  return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

// For a COUNT(*) query, kNoRow means the step itself failed (busy, I/O and the like); *value is
// left unchanged then.
CSqlite3::CountResult CSqlite3::Count(const char* sql, long long* value) {
  Statement q(db_, sql);
  if (!q) {
    POS_LOG("query prepare fail: " << ErrorText() << " sql:" << sql);
    return CountResult::kPrepareFailed;
  }
  if (sqlite3_step(q.stmt) != SQLITE_ROW) return CountResult::kNoRow;
  *value = sqlite3_column_int64(q.stmt, 0);
  return CountResult::kValue;
}

// Fails without logging; callers that need the reason read ErrorText straight afterwards, as
// RewriteTable does.
bool CSqlite3::ExecSimple(const char* sql) {
  Statement q(db_, sql);
  if (!q) return false;
  return sqlite3_step(q.stmt) == SQLITE_DONE;
}

bool CSqlite3::RunDdl(const char* sql, const char* prepareFailText, const char* stepFailText) {
  Statement q(db_, sql);
  if (!q) {
    POS_LOG(prepareFailText << ErrorText());
    return false;
  }
  if (sqlite3_step(q.stmt) != SQLITE_DONE) {
    POS_LOG(stepFailText << ErrorText());
    return false;
  }
  return true;
}

// Failures weigh differently by table: a settings failure aborts, a kitchen-printer table that
// cannot be checked is skipped while accounts still load, and an accounts table that cannot be
// checked still returns true.
bool CSqlite3::InitConfig() {
  long long count = 0;

  // 1-2: settings
  switch (Count("SELECT COUNT(*) FROM sqlite_master where type = 'table' and name = 'pos_config';", &count)) {
    case CountResult::kPrepareFailed:
    case CountResult::kNoRow:
      return false;
    case CountResult::kValue:
      // An existing table is never re-created; only a count of 0 runs the CREATE.
      if (count == 0 && !RunDdl(kCreateConfig, "create table prepare fail: ", "create table fail: ")) return false;
      break;
  }
  {
    Statement q(db_, "SELECT * FROM pos_config;");
    if (!q) return false;
    while (sqlite3_step(q.stmt) == SQLITE_ROW) {
      // Columns by position: 0 is name, 1 is value.
      pos::SetParam(ColumnText(q.stmt, 0), ColumnText(q.stmt, 1), false);
    }
  }

  // 3-6: kitchen printers
  bool printersUsable = true;
  switch (Count("SELECT COUNT(*) FROM sqlite_master where type = 'table' and name = 'pos_chufang_printer';",
                &count)) {
    case CountResult::kPrepareFailed:
    case CountResult::kNoRow:
      printersUsable = false;
      break;
    case CountResult::kValue:
      if (count == 0) {
        if (!RunDdl(kCreateChufang, "create table prepare fail: ", "create table fail: ")) return false;
        POS_LOG("create table success");
      }
      break;
  }
  if (printersUsable) {
    // Each check searches the table's CREATE text, which sqlite_master keeps up to date after
    // ALTER TABLE ADD, for the column name, and a count of 0 runs the matching ALTER. After the
    // first ALTER the text contains fenlei but not yet fenlei_ids, so the second check still adds
    // its column.
    const struct {
      const char* check;
      const char* alter;
    } upgrades[] = {
        {"select COUNT(*) from sqlite_master where type = 'table' and tbl_name = 'pos_chufang_printer' and sql "
         "like '%fenlei%';",
         kAlterFenlei},
        {"select COUNT(*) from sqlite_master where type = 'table' and tbl_name = 'pos_chufang_printer' and sql "
         "like '%fenlei_ids%';",
         kAlterFenleiIds},
    };
    for (const auto& upgrade : upgrades) {
      CountResult r = Count(upgrade.check, &count);
      if (r == CountResult::kPrepareFailed) return false;
      // A check that returned no row skips only that upgrade; the printers are still loaded.
      if (r == CountResult::kNoRow) continue;
      if (count != 0) {
        POS_LOG("fount field");
        continue;
      }
      POS_LOG("not fount field");
      POS_LOG("sql:" << upgrade.alter);
      if (!RunDdl(upgrade.alter, "alter table prepare fail: ", "alter table fail: ")) return false;
      POS_LOG("alter table success");
    }
    Statement q(db_, "SELECT * FROM pos_chufang_printer;");
    if (!q) return false;
    while (sqlite3_step(q.stmt) == SQLITE_ROW) {
      // Positions follow kCreateChufang, and the id at 0 is not read. ALTER TABLE ADD appends
      // columns at the end, so an upgraded table has fenlei and fenlei_ids at the same positions 6
      // and 7.
      pos::ChufangPrinter p;
      p.date = ColumnText(q.stmt, 1);
      p.name = ColumnText(q.stmt, 2);
      p.ip = ColumnText(q.stmt, 3);
      p.guige = ColumnText(q.stmt, 4);
      p.fendan = ColumnText(q.stmt, 5);
      p.fenlei = ColumnText(q.stmt, 6);
      p.fenlei_ids = ColumnText(q.stmt, 7);
      pos::AddChufangPrinter(p, false);
    }
  }

  // 7-8: remembered accounts
  switch (Count("SELECT COUNT(*) FROM sqlite_master where type = 'table' and name = 'pos_user';", &count)) {
    case CountResult::kPrepareFailed:
    case CountResult::kNoRow:
      return true;
    case CountResult::kValue:
      if (count == 0 && !RunDdl(kCreateUser, "create table prepare fail: ", "create table fail: ")) return false;
      break;
  }
  Statement q(db_, "SELECT * FROM pos_user;");
  if (!q) return false;
  while (sqlite3_step(q.stmt) == SQLITE_ROW) {
    // Columns 1 and 2 are username and password; id at 0 is skipped.
    pos::SetUser(ColumnText(q.stmt, 1), ColumnText(q.stmt, 2), false);
  }
  return true;
}

template <typename Rows, typename Bind>
bool CSqlite3::RewriteTable(const char* deleteSql, const char* insertSql, const Rows& rows, Bind bind) {
  // The write lock is taken up front, so a busy database makes this wait
  // (busy timeout) once and fail here rather than part-way through. Any step
  // that fails ends the transaction without COMMIT: the table keeps its old
  // rows instead of a half-written set (or, for the kitchen printers, a
  // second copy of every row on top of rows the delete could not remove).
  bool ok = ExecSimple("BEGIN IMMEDIATE;") && ExecSimple(deleteSql);
  if (ok) {
    // The insert is prepared once and reused: reset and clear_bindings after each row return it to
    // a fresh state, so no value carries over from one row to the next.
    Statement insert(db_, insertSql);
    ok = static_cast<bool>(insert);
    // The loop stops at the first row that fails; an empty rows container commits an empty table.
    for (auto it = rows.begin(); ok && it != rows.end(); ++it) {
      bind(insert.stmt, *it);
      ok = sqlite3_step(insert.stmt) == SQLITE_DONE;
      sqlite3_reset(insert.stmt);
      sqlite3_clear_bindings(insert.stmt);
    }
  }
  // COMMIT is attempted only when every step succeeded; a COMMIT that fails also falls through to
  // the rollback.
  if (ok && ExecSimple("COMMIT;")) return true;
  // The text is captured before ROLLBACK, which would replace the connection's last error message.
  last_error_ = ErrorText();
  // sqlite3_get_autocommit is zero only while a transaction is open; after a failed BEGIN none is
  // open, so no ROLLBACK is sent.
  if (db_ && !sqlite3_get_autocommit(db_)) ExecSimple("ROLLBACK;");
  return false;
}

// Example: a map of two settings runs BEGIN IMMEDIATE, the delete, two steps of the one INSERT
// statement, and COMMIT.
bool CSqlite3::SaveParams(const pos::ParamMap& params) {
  bool ok = RewriteTable("delete from pos_config;", "INSERT INTO pos_config (name, value) VALUES (?,?);", params,
                         [](sqlite3_stmt* s, const pos::ParamMap::value_type& kv) {
                           BindText(s, 1, kv.first);
                           BindText(s, 2, kv.second);
                         });
  if (!ok) POS_LOG("save params fail:" << last_error_);
  return ok;
}

// Every save deletes all rows, so each printer gets a fresh AUTOINCREMENT id; ids are never read
// back into the printers.
bool CSqlite3::SaveChufangPrinter(const std::vector<pos::ChufangPrinter>& printers) {
  bool ok = RewriteTable(
      "delete from pos_chufang_printer;",
      "INSERT INTO pos_chufang_printer (date, name, ip, guige, fendan, fenlei, fenlei_ids) VALUES (?,?,?,?,?,?,?)",
      printers, [](sqlite3_stmt* s, const pos::ChufangPrinter& p) {
        BindText(s, 1, p.date);
        BindText(s, 2, p.name);
        BindText(s, 3, p.ip);
        BindText(s, 4, p.guige);
        BindText(s, 5, p.fendan);
        BindText(s, 6, p.fenlei);
        BindText(s, 7, p.fenlei_ids);
      });
  if (ok) {
    POS_LOG("save params success");
  } else {
    POS_LOG("save params fail");
  }
  return ok;
}

// Logs nothing; the caller sees only the result.
bool CSqlite3::SaveUsers(const pos::UserMap& users) {
  return RewriteTable("delete from pos_user;", "INSERT INTO pos_user (username, password) VALUES (?,?)", users,
                      [](sqlite3_stmt* s, const pos::UserMap::value_type& kv) {
                        BindText(s, 1, kv.first);
                        BindText(s, 2, kv.second);
                      });
}
