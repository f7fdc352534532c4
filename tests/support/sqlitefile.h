// Direct access to a SQLite file for tests: run statements and read rows
// without going through the code under test.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace pos::test {

class SqliteFile {
 public:
  explicit SqliteFile(const std::string& path);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs one or more statements; false with the error in last_error().
  bool Exec(const std::string& sql);
  // All rows of a query, every column as text (NULL reads as "<null>").
  std::vector<std::vector<std::string>> Rows(const std::string& sql);
  const std::string& last_error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace pos::test
