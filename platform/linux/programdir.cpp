// Program directory on Linux: /proc/self/exe, or POS_HOME.
#include "platform/programdir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace pos::platform {

std::string GetProgramPath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink does not say when it truncated, so a result filling the whole buffer is retried
    // with double the size; an unreadable link gives "".
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string GetProgramDir() {
  const char* home = std::getenv("POS_HOME");
  std::string dir;
  // A non-empty POS_HOME wins; otherwise "/opt/pos/bin/pos" gives "/opt/pos/bin", and a path
  // without any slash, including "", gives ".".
  if (home && *home) {
    dir = home;
  } else {
    dir = GetProgramPath();
    std::string::size_type slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace pos::platform
