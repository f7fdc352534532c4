// Direct SQLite access for tests.
#include "support/sqlitefile.h"

namespace pos::test {

// sqlite3_open normally hands back a handle even when opening fails, so the message is read from
// it and the destructor still closes it.
SqliteFile::SqliteFile(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) error_ = sqlite3_errmsg(db_);
}

SqliteFile::~SqliteFile() { sqlite3_close(db_); }

bool SqliteFile::Exec(const std::string& sql) {
  char* err = nullptr;
  // Runs every statement in sql. On failure the message SQLite allocated is copied into error_ and
  // then freed.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  error_ = err ? err : "unknown error";
  sqlite3_free(err);
  return false;
}

// Only the first statement in sql is prepared. A prepare failure returns no rows and sets error_.
std::vector<std::vector<std::string>> SqliteFile::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    return rows;
  }
  // Stops at the first step that yields no row, end or error alike, and returns the rows read so
  // far.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      // Length comes from sqlite3_column_bytes, read after the text conversion, so embedded NUL
      // bytes survive; an SQL NULL becomes "<null>".
      row.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
                         : "<null>");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  return rows;
}

}  // namespace pos::test
