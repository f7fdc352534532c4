// Test fixtures: temporary program directories and helpers.
#include "support/sandbox.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tool/logging.h"

namespace pos::test {

// TMPDIR is used only when it is set and non-empty, otherwise /tmp. mkdtemp rewrites the trailing
// six X's in place, so it gets a writable copy and base stays intact for the failure message.
TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/pos-测试-XXXXXX";
  std::string buf = base;
  char* made = mkdtemp(buf.data());
  // On failure path_ stays empty, so path() returns an empty string and the destructor removes
  // nothing.
  if (!made) {
    ADD_FAILURE() << "mkdtemp failed for " << base;
    return;
  }
  path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

void ProgramDirTest::SetUp() {
  // The overwrite flag replaces any value from the outer environment. Logging starts only after
  // both variables point into the directory.
  setenv("POS_HOME", dir_.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
  pos::InitLogging(dir_.path());
}

// Pairs with the InitLogging call in SetUp.
void ProgramDirTest::TearDown() { pos::ShutdownLogging(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A missing file leaves the stream unopened, nothing is copied and the result is an empty
  // string.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // Missing parent directories are created first; an existing file is truncated.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // One last check at the deadline, so a condition that came true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  // -1 covers both a failed std::system call and a child that ended by a signal.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace pos::test
