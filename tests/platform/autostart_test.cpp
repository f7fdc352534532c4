// The autostart entry: where it lives and how the program path is written.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

class AutostartTest : public pos::test::ProgramDirTest {};

TEST_F(AutostartTest, EntryIsWrittenQuotedAndRemoved) {
  EXPECT_EQ(pos::platform::AutostartEntryPath(), Path("config/autostart/morvanto-pos.desktop"));
  EXPECT_FALSE(pos::platform::AutostartEntryExists());
  struct Case {
    std::string program, exec;
  } cases[] = {
      {"/opt/pos/morvanto-pos", "/opt/pos/morvanto-pos"},
      {"/opt/墨凡托 接单/morvanto-pos", "\"/opt/墨凡托 接单/morvanto-pos\""},
      // quoting: '$' and '"' take one backslash, '\' two; the file's string
      // escaping doubles each backslash again
      {"/opt/a$b\"c\\d/pos", "\"/opt/a\\\\$b\\\\\"c\\\\\\\\d/pos\""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pos::platform::WriteAutostartEntry(c.program));
    EXPECT_TRUE(pos::platform::AutostartEntryExists());
    const std::string entry = pos::test::ReadFile(pos::platform::AutostartEntryPath());
    EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
  }
  EXPECT_TRUE(pos::platform::RemoveAutostartEntry());
  EXPECT_FALSE(pos::platform::AutostartEntryExists());
  EXPECT_TRUE(pos::platform::RemoveAutostartEntry());  // nothing to remove is fine
}

}  // namespace
