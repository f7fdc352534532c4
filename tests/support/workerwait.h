// Test teardowns: every background worker a case started has ended before
// the case takes down what they use (windows, stores, servers).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tool/workers.h"

namespace pos::test {

// Waits at most `limit` for pos::WaitForWorkers; when some are still
// running, fails the case with their names.
inline void ExpectWorkersEnded(std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::vector<std::string> left;
  if (pos::WaitForWorkers(limit, &left)) return;
  std::string names;
  for (const std::string& name : left) names += (names.empty() ? "" : ", ") + name;
  ADD_FAILURE() << "workers still running " << limit.count() << " s after the case: " << names;
}

}  // namespace pos::test
