// The settings map, the kitchen printer list and the remembered accounts.
#include "tool/settings.h"

#include <algorithm>
#include <mutex>

#include "tool/csqlite3.h"

namespace pos {
namespace {

// Function-local statics: usable from static initialisers and worker threads
// alike, destroyed after main returns.
std::mutex& ParamsLock() {
  // Each store and its lock are built on first use, so no call depends on the order of static
  // initialisation.
  static std::mutex m;
  return m;
}
ParamMap& Params() {
  static ParamMap map;
  return map;
}
std::mutex& PrintersLock() {
  static std::mutex m;
  return m;
}
std::vector<ChufangPrinter>& Printers() {
  static std::vector<ChufangPrinter> list;
  return list;
}
std::mutex& UsersLock() {
  static std::mutex m;
  return m;
}
UserMap& Users() {
  static UserMap map;
  return map;
}

// Serialises saves: the snapshot and its write happen under this lock, so the
// save that commits last also carries the newest values. Store locks are taken
// only briefly inside it, never the other way round.
std::mutex& SaveLock() {
  static std::mutex m;
  return m;
}

// SaveLock is taken before the store lock inside GetAllParams. Every save takes them in that
// order, so two saves cannot deadlock. The database write stays under SaveLock.
bool SaveParamsNow() {
  std::lock_guard<std::mutex> save(SaveLock());
  ParamMap snapshot = GetAllParams();
  // Each save opens its own CSqlite3.
  CSqlite3 db;
  return db.SaveParams(snapshot);
}

bool SavePrintersNow() {
  std::lock_guard<std::mutex> save(SaveLock());
  std::vector<ChufangPrinter> snapshot = GetChufangPrinters();
  CSqlite3 db;
  return db.SaveChufangPrinter(snapshot);
}

bool SaveUsersNow() {
  std::lock_guard<std::mutex> save(SaveLock());
  UserMap snapshot = GetUsers();
  CSqlite3 db;
  return db.SaveUsers(snapshot);
}

}  // namespace

std::string GetParam(const std::string& key) {
  std::lock_guard<std::mutex> lock(ParamsLock());
  // The lock is needed even for a read, because operator[] inserts an empty value for a missing
  // key.
  return Params()[key];
}

void SetParam(const std::string& key, const std::string& value, bool save) {
  {
    std::lock_guard<std::mutex> lock(ParamsLock());
    Params()[key] = value;
  }
  // The save runs after the scope closes. SaveParamsNow takes ParamsLock again through
  // GetAllParams, and std::mutex is not recursive, so saving inside the scope would deadlock. The
  // save's result is not passed back to the caller.
  if (save) SaveParamsNow();
}

void SetParamIfAbsent(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(ParamsLock());
  // emplace does nothing when the key exists, so an earlier value is never replaced.
  Params().emplace(key, value);
}

bool SaveAllParams() { return SaveParamsNow(); }

ParamMap GetAllParams() {
  std::lock_guard<std::mutex> lock(ParamsLock());
  return Params();
}

void AddChufangPrinter(const ChufangPrinter& printer, bool save) {
  {
    std::lock_guard<std::mutex> lock(PrintersLock());
    Printers().push_back(printer);
  }
  if (save) SavePrintersNow();
}

void UpdateChufangPrinter(const ChufangPrinter& printer, bool save) {
  {
    std::lock_guard<std::mutex> lock(PrintersLock());
    auto& list = Printers();
    // Records are matched by `date` only, and only the first match is replaced. When nothing
    // matches, the list is unchanged, but a save still runs if `save` is set.
    auto it = std::find_if(list.begin(), list.end(), [&](const ChufangPrinter& p) { return p.date == printer.date; });
    if (it != list.end()) *it = printer;
  }
  if (save) SavePrintersNow();
}

void DeleteChufangPrinter(const std::string& date) {
  {
    std::lock_guard<std::mutex> lock(PrintersLock());
    auto& list = Printers();
    auto it = std::find_if(list.begin(), list.end(), [&](const ChufangPrinter& p) { return p.date == date; });
    if (it != list.end()) list.erase(it);
  }
  // The list is saved unconditionally, even when no record had this date.
  SavePrintersNow();
}

ChufangPrinter GetChufangPrinter(const std::string& date) {
  std::lock_guard<std::mutex> lock(PrintersLock());
  for (const ChufangPrinter& p : Printers())
    if (p.date == date) return p;
  // An unknown date gives a record with every field empty.
  return ChufangPrinter();
}

std::vector<ChufangPrinter> GetChufangPrinters() {
  std::lock_guard<std::mutex> lock(PrintersLock());
  return Printers();
}

void SetUser(const std::string& username, const std::string& password, bool save) {
  {
    std::lock_guard<std::mutex> lock(UsersLock());
    // An existing entry for `username` is overwritten.
    Users()[username] = password;
  }
  if (save) SaveUsersNow();
}

UserMap GetUsers() {
  std::lock_guard<std::mutex> lock(UsersLock());
  return Users();
}

}  // namespace pos
