// Program directory: POS_HOME overrides the executable's directory.
#include "platform/programdir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Covers three cases: unset, set with a trailing slash, and set but empty. Without POS_HOME the
// expected value is the executable's path cut at its last slash.
TEST(ProgramDir, EnvironmentOverridesAndExecutableDirectoryOtherwise) {
  unsetenv("POS_HOME");
  const std::string exe = pos::platform::GetProgramPath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(pos::platform::GetProgramDir(), exe.substr(0, exe.rfind('/')));

  // The trailing slash is dropped and the non-ASCII path bytes come back unchanged.
  setenv("POS_HOME", "/srv/店铺/一号店/", 1);
  EXPECT_EQ(pos::platform::GetProgramDir(), "/srv/店铺/一号店");

  setenv("POS_HOME", "", 1);  // empty counts as unset
  EXPECT_EQ(pos::platform::GetProgramDir(), exe.substr(0, exe.rfind('/')));
  unsetenv("POS_HOME");
}

}  // namespace
