// The program version from the build's version, in four parts.
#include "platform/programversion.h"

#include <cstdio>
#include <mutex>

#include "buildconfig.h"

namespace pos::platform {
namespace {

// "a.b.c" (up to four numbers) → "a.b.c.0"; "" when the text holds no number.
std::string FourPartVersion(const char* built) {
  unsigned parts[4] = {0, 0, 0, 0};
  const int read = std::sscanf(built, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
  if (read < 1) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
  return text;
}

std::mutex& VersionLock() {
  static std::mutex m;
  return m;
}

std::string& Version() {
  static std::string version = FourPartVersion(POS_VERSION);
  return version;
}

}  // namespace

std::string GetProgramVersion() {
  std::lock_guard<std::mutex> lock(VersionLock());
  return Version();
}

void SetProgramVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(VersionLock());
  Version() = version;
}

}  // namespace pos::platform
