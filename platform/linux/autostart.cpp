// XDG autostart entry.
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace pos::platform {
namespace {

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + "/.config";
}

// Quotes an Exec= argument per the desktop entry rules when it holds
// characters that would otherwise split or be interpreted. A '%' is written
// "%%" everywhere, or the launcher would take it for a field code.
std::string QuoteExecArg(const std::string& arg) {
  std::string out;
  const bool quoted = arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  if (quoted) out += '"';
  // Inside quotes '"', '`', '$' and '\\' take a backslash; the file's own
  // string escaping then doubles every backslash.
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (c == '\n') {
      out += "\\n";  // the file's escape: a value holds no line end
    } else if (!quoted) {
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else {
      if (c == '"' || c == '`' || c == '$') out += "\\\\";
      out += c;
    }
  }
  if (quoted) out += '"';
  return out;
}

// The command the session starts: the program, with the program folder the
// operator chose by POS_HOME handed on, so a start at log-in opens the same
// settings, database and logs as the start that wrote the entry.
std::string ExecLine(const std::string& programPath) {
  const char* home = std::getenv("POS_HOME");
  if (!home || !*home) return QuoteExecArg(programPath);
  return "/usr/bin/env " + QuoteExecArg(std::string("POS_HOME=") + home) + " " + QuoteExecArg(programPath);
}

bool MakeDirs(const std::string& path) {
  for (std::string::size_type pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

std::string AutostartEntryPath() { return ConfigHome() + "/autostart/morvanto-pos.desktop"; }

bool AutostartEntryExists() {
  struct stat st;
  return stat(AutostartEntryPath().c_str(), &st) == 0;
}

bool WriteAutostartEntry(const std::string& programPath) {
  if (!MakeDirs(ConfigHome() + "/autostart")) return false;
  std::ofstream out(AutostartEntryPath(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=墨凡托接单软件\n"
         "Exec=" << ExecLine(programPath) << "\n"
         "X-GNOME-Autostart-enabled=true\n";
  return static_cast<bool>(out.flush());
}

bool RemoveAutostartEntry() {
  return unlink(AutostartEntryPath().c_str()) == 0 || errno == ENOENT;
}

}  // namespace pos::platform
