// Autostart: whether the program starts when the operator's desktop session
// starts. On Linux this is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/morvanto-pos.desktop (~/.config when
// XDG_CONFIG_HOME is unset); its existence is what counts.
#pragma once

#include <string>

namespace pos::platform {

// Full path of the autostart entry file.
std::string AutostartEntryPath();

bool AutostartEntryExists();

// Writes the entry with Exec= the given program path (quoted when needed).
bool WriteAutostartEntry(const std::string& programPath);

// Removes the entry; true also when there was none.
bool RemoveAutostartEntry();

}  // namespace pos::platform
