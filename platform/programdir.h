// The program directory: where the executable lives, and beneath it every
// data path (log/, db/, dump/, music/, skin.mvt).
//
// Taken from /proc/self/exe, cut before the last '/', no trailing slash.
// When the environment variable POS_HOME is set and not empty it replaces the
// executable's directory (tests, or several shops on one machine).
// Paths are UTF-8 bytes; non-ASCII directory names need no conversion.
#pragma once

#include <string>

namespace pos::platform {

std::string GetProgramDir();

// Full path of the running executable ("" if it cannot be read).
std::string GetProgramPath();

}  // namespace pos::platform
