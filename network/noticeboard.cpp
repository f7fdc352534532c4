// The process-wide list of the operator's notices from unattended work.
#include "network/noticeboard.h"

#include <algorithm>
#include <mutex>

namespace pos {
namespace {

// Function-local statics are built on first use in a thread-safe way, so the board works from any
// thread without depending on initialisation order.
std::mutex& BoardMutex() {
  static std::mutex m;
  return m;
}

std::vector<WorkNotice>& Board() {
  static std::vector<WorkNotice> notices;
  return notices;
}

}  // namespace

// Keys are unique. An existing notice is updated in place and keeps its position. When only the
// sticky flag changes, the result is false.
bool SetWorkNotice(const std::string& key, const std::string& text, bool sticky) {
  std::lock_guard<std::mutex> lock(BoardMutex());
  for (WorkNotice& notice : Board()) {
    if (notice.key != key) continue;
    const bool changed = notice.text != text;
    notice.text = text;
    notice.sticky = sticky;
    return changed;
  }
  Board().push_back(WorkNotice{key, text, sticky});
  return true;
}

bool ClearWorkNotice(const std::string& key) {
  std::lock_guard<std::mutex> lock(BoardMutex());
  std::vector<WorkNotice>& board = Board();
  const auto end = std::remove_if(board.begin(), board.end(),
                                  [&](const WorkNotice& n) { return n.key == key; });
  // remove_if moves every kept notice to the front; anything left past `end` was a match.
  const bool removed = end != board.end();
  board.erase(end, board.end());
  return removed;
}

void DismissWorkNotices() {
  std::lock_guard<std::mutex> lock(BoardMutex());
  std::vector<WorkNotice>& board = Board();
  board.erase(std::remove_if(board.begin(), board.end(), [](const WorkNotice& n) { return n.sticky; }),
              board.end());
}

bool ClearAllWorkNotices() {
  std::lock_guard<std::mutex> lock(BoardMutex());
  const bool had = !Board().empty();
  Board().clear();
  return had;
}

// Returns a copy, so callers can read it without holding the lock.
std::vector<WorkNotice> WorkNotices() {
  std::lock_guard<std::mutex> lock(BoardMutex());
  return Board();
}

}  // namespace pos
