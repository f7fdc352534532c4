// The operator's notices from unattended work: a printer that cannot print,
// an automatic confirmation the platform refused, an order that cannot be
// fetched, a journal that cannot be written. Workers set and clear them by
// key; the main window shows them in a strip (it is told of changes by a
// posted WM_WORK_NOTICE) and lets the operator dismiss the ones that do not
// clear by themselves.
//
// Threads: every function may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace pos {

struct WorkNotice {
  std::string key;   // e.g. "printer:shouyin", "confirm:<order id>"
  std::string text;  // what the operator reads
  bool sticky;       // stays until dismissed (a printer notice clears itself)
};

// Sets (or replaces) the notice of `key`; true when its text changed.
bool SetWorkNotice(const std::string& key, const std::string& text, bool sticky);
// Removes the notice of `key`; true when there was one.
bool ClearWorkNotice(const std::string& key);
// Removes every sticky notice (the operator has read them).
void DismissWorkNotices();
// Removes every notice (a new login starts afresh); true when there were any.
bool ClearAllWorkNotices();
// The notices in the order they were first set.
std::vector<WorkNotice> WorkNotices();

}  // namespace pos
