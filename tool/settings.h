// The process-wide stores that the database backs, and the operations on them:
//
//   settings map          key -> value (UTF-8), guarded by the settings lock
//   kitchen printer list  ChufangPrinter records in table/addition order
//   remembered accounts   user name -> remembered password ("" = not remembered)
//
// Every store has a lock of its own and every reader gets a copy, so the UI
// thread, the push handling and the print workers may use them at once.
// A save writes a snapshot taken under the store's lock, and saves are
// serialised so that the last save always writes the newest values.
//
// Threads: all functions may be called from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace pos {

struct ChufangPrinter {
  std::string date;        // the record's key: creation time, seconds since 1970
  std::string name;        // display name
  std::string ip;          // network printer address (port 9100)
  std::string guige;       // paper width "58" or "80"
  std::string fendan;      // "1" one ticket per item, "0" one per order
  std::string fenlei;      // "1" only the chosen goods categories, "0" all
  std::string fenlei_ids;  // chosen category ids joined by ","

  bool operator==(const ChufangPrinter& o) const {
    return date == o.date && name == o.name && ip == o.ip && guige == o.guige &&
           fendan == o.fendan && fenlei == o.fenlei && fenlei_ids == o.fenlei_ids;
  }
};

using ParamMap = std::map<std::string, std::string>;
using UserMap = std::map<std::string, std::string>;

// ---- settings ----
// Value of `key`; an absent key reads as "" and is added with an empty value,
// so the next save writes it.
std::string GetParam(const std::string& key);
// Sets `key`; when `save`, writes the whole settings table.
void SetParam(const std::string& key, const std::string& value, bool save);
// Writes the whole settings table. False (and a log line) on failure.
bool SaveAllParams();
// A copy of the whole map.
ParamMap GetAllParams();
// Inserts `value` only when `key` is absent (start-up defaults).
void SetParamIfAbsent(const std::string& key, const std::string& value);

// ---- kitchen printers ----
void AddChufangPrinter(const ChufangPrinter& printer, bool save);
void UpdateChufangPrinter(const ChufangPrinter& printer, bool save);
void DeleteChufangPrinter(const std::string& date);
ChufangPrinter GetChufangPrinter(const std::string& date);
std::vector<ChufangPrinter> GetChufangPrinters();

// ---- remembered accounts ----
void SetUser(const std::string& username, const std::string& password, bool save);
UserMap GetUsers();

}  // namespace pos
