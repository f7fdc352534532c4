// Test fixtures: a temporary program directory per test, and small helpers
// to read files and run the program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace pos::test {

// A fresh directory under $TMPDIR removed at the end; its path holds
// non-ASCII characters so every test exercises such paths.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Fixture: POS_HOME and XDG_CONFIG_HOME point into a temporary directory and
// logging is set up there, so the code under test writes only inside it.
class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& home() const { return dir_.path(); }
  std::string Path(const std::string& rel) const { return dir_.path() + "/" + rel; }

 private:
  TempDir dir_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);

// Waits until `condition` holds or `timeout` passes; true when it held.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs a command line through /bin/sh with extra environment assignments
// (e.g. "POS_HOME='/tmp/x' "); returns its exit status, -1 if it did not exit.
int RunCommand(const std::string& command);

std::string ShellQuote(const std::string& s);

}  // namespace pos::test
