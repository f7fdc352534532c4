// The program version, as the windows show it and the version check
// compares it: "major.minor.build.revision", four decimal numbers.
//
// It comes from the version the program was built with (the CMake project
// version); missing parts read as 0, so 1.0.0 becomes "1.0.0.0". It is empty
// when the program was built without a version.
//
// Threads: GetProgramVersion from any thread; SetProgramVersion before the
// threads that read it start (tests, and tools that pose as another build).
#pragma once

#include <string>

namespace pos::platform {

std::string GetProgramVersion();

// Replaces the version for this process; "" makes it empty.
void SetProgramVersion(const std::string& version);

}  // namespace pos::platform
