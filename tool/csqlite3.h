// CSqlite3: one connection to db/pos.db under the program directory.
//
// One object per use, never shared between threads: start-up builds one to
// create/upgrade the tables and load the stores; every save builds a fresh one.
// The constructor creates db/ when missing and opens (or creates) the file;
// a failed open is logged and later statements simply fail.
// Every connection waits up to a few seconds for a lock held by another
// connection instead of failing at once with "database is locked".
#pragma once

#include <string>
#include <vector>

#include "tool/settings.h"

struct sqlite3;

class CSqlite3 {
 public:
  CSqlite3();
  ~CSqlite3();
  CSqlite3(const CSqlite3&) = delete;
  CSqlite3& operator=(const CSqlite3&) = delete;

  // Creates missing tables, adds the category columns to an old kitchen
  // printer table, and loads settings, kitchen printers and remembered
  // accounts into their stores. Rows loaded before a failure stay loaded.
  bool InitConfig();

  // Each rewrites one table whole, in one transaction, from the given
  // snapshot; values are bound as parameters and stored unchanged.
  // The result is that of COMMIT.
  bool SaveParams(const pos::ParamMap& params);
  bool SaveChufangPrinter(const std::vector<pos::ChufangPrinter>& printers);
  bool SaveUsers(const pos::UserMap& users);

  int OpenResult() const { return open_result_; }

  // Start-up check: when db/pos.db exists but is not a SQLite database (or
  // is corrupt), renames it (and its journal files) to
  // "pos.db.broken-YYYYMMDD-hhmmss" so the program starts on a fresh file
  // with the default settings. Returns the new path of the moved file, ""
  // when nothing was moved (a good, locked or missing file).
  static std::string MoveAsideIfNotDatabase();

 private:
  enum class CountResult { kValue, kNoRow, kPrepareFailed };
  CountResult Count(const char* sql, long long* value);
  bool ExecSimple(const char* sql);
  // Runs a CREATE/ALTER statement; logs with the given prefixes on failure.
  bool RunDdl(const char* sql, const char* prepareFailText, const char* stepFailText);
  // BEGIN, delete, one insert per row (binder fills the parameters), COMMIT.
  template <typename Rows, typename Bind>
  bool RewriteTable(const char* deleteSql, const char* insertSql, const Rows& rows, Bind bind);
  std::string ErrorText() const;

  std::string last_error_;  // error text of the last failed COMMIT
  int open_result_ = 0;
  sqlite3* db_ = nullptr;
};
