// The autostart entry: where it lives, how the program path is written, and
// that a program folder chosen by POS_HOME is handed on to the start at
// log-in. The Exec line is read back the way a session launcher reads it:
// the key file's string escapes (GKeyFile), "%%" for '%', then the quoting
// rules (g_shell_parse_argv covers the double-quote rules of the format).
#include "platform/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

class AutostartTest : public pos::test::ProgramDirTest {
 protected:
  // The Exec value as the file holds it (key-file escapes undone).
  static std::string ExecValue() {
    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    std::string value = "<unreadable>";
    if (g_key_file_load_from_file(file, pos::platform::AutostartEntryPath().c_str(), G_KEY_FILE_NONE, &error)) {
      if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error)) {
        value = exec;
        g_free(exec);
      }
    }
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    g_key_file_free(file);
    return value;
  }

  // The command a launcher runs for the entry.
  static std::vector<std::string> LaunchedArgv() {
    std::string exec = ExecValue();
    for (std::string::size_type at = exec.find("%%"); at != std::string::npos; at = exec.find("%%", at + 1)) {
      exec.erase(at, 1);
    }
    std::vector<std::string> out;
    gchar** argv = nullptr;
    GError* error = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), nullptr, &argv, &error)) {
      ADD_FAILURE() << exec << ": " << error->message;
      g_error_free(error);
      return out;
    }
    for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
    g_strfreev(argv);
    return out;
  }
};

TEST_F(AutostartTest, EntryIsWrittenQuotedAndRemoved) {
  unsetenv("POS_HOME");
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
      {"/opt/100%/pos", "/opt/100%%/pos"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pos::platform::WriteAutostartEntry(c.program));
    EXPECT_TRUE(pos::platform::AutostartEntryExists());
    const std::string entry = pos::test::ReadFile(pos::platform::AutostartEntryPath());
    EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
    EXPECT_EQ(std::vector<std::string>{c.program}, LaunchedArgv());
  }
  EXPECT_TRUE(pos::platform::RemoveAutostartEntry());
  EXPECT_FALSE(pos::platform::AutostartEntryExists());
  EXPECT_TRUE(pos::platform::RemoveAutostartEntry());  // nothing to remove is fine
}

TEST_F(AutostartTest, TheProgramFolderChosenByPosHomeIsHandedOn) {
  const std::string program = "/opt/墨凡托 接单/morvanto-pos";
  const std::string homes[] = {
      "/srv/pos",
      "/home/店长/墨凡托 数据",
      "/srv/a$b\"c\\d`e'f;g&h",
      "/srv/100%",
      "/srv/two\nlines",
  };
  for (const std::string& home : homes) {
    SCOPED_TRACE(home);
    setenv("POS_HOME", home.c_str(), 1);
    ASSERT_TRUE(pos::platform::WriteAutostartEntry(program));
    EXPECT_EQ((std::vector<std::string>{"/usr/bin/env", "POS_HOME=" + home, program}), LaunchedArgv());
  }
  setenv("POS_HOME", "", 1);  // empty counts as unset
  ASSERT_TRUE(pos::platform::WriteAutostartEntry(program));
  EXPECT_EQ(std::vector<std::string>{program}, LaunchedArgv());
}

}  // namespace
