// Start-up of the real program in a temporary program directory: the files it
// leaves, the settings it writes, and how it copes with a damaged database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/sandbox.h"
#include "support/sqlitefile.h"

namespace {

using pos::test::FileExists;
using pos::test::ReadFile;
using pos::test::ShellQuote;
using pos::test::SqliteFile;
using pos::test::TempDir;

// The 34 settings with their first-start values (autostart entry absent).
const std::map<std::string, std::string> kFirstStart = {
    {"setting_is_new_waimai_voice", "1"},
    {"setting_is_new_waimai_autoconfirm", "1"},
    {"setting_is_new_waimai_dialog", "1"},
    {"setting_is_new_waimai_printer", "1"},
    {"setting_printer_guige", "58"},
    {"setting_printer_lianshu", "1"},
    {"setting_printer_leixing", "auto"},
    {"setting_printer_usb", ""},
    {"setting_printer_wangkou_ip", ""},
    {"setting_printer_quhuo_big", "0"},
    {"setting_printer_dingdanhao_big", "0"},
    {"setting_printer_xiadanshijian_big", "0"},
    {"setting_printer_peisongshijian_big", "0"},
    {"setting_printer_name_big", "0"},
    {"setting_printer_phone_big", "0"},
    {"setting_printer_address_big", "0"},
    {"setting_printer_shangpin_big", "0"},
    {"setting_printer_memo_big", "0"},
    {"setting_printer_price_big", "0"},
    {"setting_printer_pay_big", "0"},
    {"setting_is_new_waimai_biaoqian_printer", "0"},
    {"setting_biaoqian_printer_leixing", "usb"},
    {"setting_biaoqian_printer_usb", ""},
    {"setting_biaoqian_printer_wangkou_ip", ""},
    {"setting_biaoqian_printer_guige", "40*30mm"},
    {"setting_biaoqian_printer_fangxiang", "1"},
    {"setting_biaoqian_printer_is_type", "0"},
    {"setting_biaoqian_printer_type_ids", ""},
    {"setting_is_new_waimai_chufang_printer", "1"},
    {"setting_is_auto_start", "0"},
    {"setting_is_auto_login", "0"},
    {"setting_is_remember_password", "1"},
    {"setting_is_close_min", "1"},
    {"setting_is_new_waimai_voice_repeat", "1"},
};

// Runs the program with its program directory at `home`; returns its exit code.
int RunProgram(const std::string& home, const std::string& extraEnv = "") {
  // POS_HOME and XDG_CONFIG_HOME both point into `home`, so the database, the logs and the
  // autostart entry stay in the sandbox. `extraEnv` is pasted straight in front of the program
  // path, so it must end with a blank. All output is discarded and only the exit code counts.
  return pos::test::RunCommand("POS_HOME=" + ShellQuote(home) + " XDG_CONFIG_HOME=" +
                               ShellQuote(home + "/config") + " " + extraEnv + ShellQuote(POS_PROGRAM_PATH) +
                               " >/dev/null 2>&1");
}

// Every pos_config row becomes one map entry. If a name appeared twice, the later row would win.
std::map<std::string, std::string> StoredSettings(const std::string& home) {
  SqliteFile db(home + "/db/pos.db");
  std::map<std::string, std::string> out;
  for (const auto& row : db.Rows("SELECT name, value FROM pos_config;")) out[row[0]] = row[1];
  return out;
}

TEST(Startup, FreshDirectoryGetsLogsDatabaseAndEveryDefault) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir.path()), 0);

  EXPECT_TRUE(FileExists(dir.path() + "/log/pos.log"));
  ASSERT_TRUE(FileExists(dir.path() + "/log/pos_error.log"));
  // The error log must exist and stay empty on a clean first start.
  EXPECT_EQ(ReadFile(dir.path() + "/log/pos_error.log"), "");
  ASSERT_TRUE(FileExists(dir.path() + "/db/pos.db"));

  EXPECT_EQ(StoredSettings(dir.path()), kFirstStart);
  SqliteFile db(dir.path() + "/db/pos.db");
  // Exactly three pos_ tables, sorted by name.
  EXPECT_EQ(db.Rows("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'pos_%' ORDER BY name;"),
            (std::vector<std::vector<std::string>>{{"pos_chufang_printer"}, {"pos_config"}, {"pos_user"}}));
  EXPECT_TRUE(db.Rows("SELECT * FROM pos_chufang_printer;").empty());
  EXPECT_TRUE(db.Rows("SELECT * FROM pos_user;").empty());

  // The missing db directory is announced before it is made.
  std::string log = ReadFile(dir.path() + "/log/pos.log");
  // The log must name the db path and announce its creation before the success line checked next.
  EXPECT_NE(log.find("folderPath:" + dir.path() + "/db，没有找到对应的目录，即将创建"), std::string::npos) << log;
  EXPECT_NE(log.find("新建 db 目录成功！"), std::string::npos);
}

TEST(Startup, StoredValuesSurviveAndAutostartFollowsTheEntry) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir.path()), 0);
  {
    SqliteFile db(dir.path() + "/db/pos.db");
    // Changes to make before the restart: one value, one value emptied, autostart set, one key
    // deleted and one extra key added.
    ASSERT_TRUE(db.Exec(
        "UPDATE pos_config SET value='80' WHERE name='setting_printer_guige';"
        "UPDATE pos_config SET value='' WHERE name='setting_printer_lianshu';"
        "UPDATE pos_config SET value='1' WHERE name='setting_is_auto_start';"
        "DELETE FROM pos_config WHERE name='setting_is_close_min';"
        "INSERT INTO pos_config VALUES('last_login_username','店长');"))
        << db.last_error();
  }
  // Stored autostart "1" but no entry on disk: the entry decides.
  ASSERT_EQ(RunProgram(dir.path()), 0);
  auto stored = StoredSettings(dir.path());
  EXPECT_EQ(stored["setting_printer_guige"], "80");
  EXPECT_EQ(stored["setting_printer_lianshu"], "");  // an empty value is kept, not defaulted
  EXPECT_EQ(stored["setting_is_close_min"], "1");    // an absent key gets its default back
  EXPECT_EQ(stored["setting_is_auto_start"], "0");
  EXPECT_EQ(stored["last_login_username"], "店长");
  // 35 is the 34 defaults plus last_login_username.
  EXPECT_EQ(stored.size(), 35u);

  // With the autostart entry now present under config/autostart, the next start stores "1".
  pos::test::WriteFile(dir.path() + "/config/autostart/morvanto-pos.desktop", "[Desktop Entry]\n");
  ASSERT_EQ(RunProgram(dir.path()), 0);
  EXPECT_EQ(StoredSettings(dir.path())["setting_is_auto_start"], "1");
}

TEST(Startup, ProgramDirectoryIsWhereTheExecutableLives) {
  // No POS_HOME: the files appear beside the executable, in a directory whose
  // name is not ASCII and holds a blank.
  TempDir dir;
  const std::string home = dir.path() + "/墨凡托 店铺";
  std::filesystem::create_directories(home);
  std::filesystem::copy_file(POS_PROGRAM_PATH, home + "/morvanto-pos");
  // `env -u POS_HOME` removes the variable, so the program falls back to the directory of its own
  // executable.
  ASSERT_EQ(pos::test::RunCommand("env -u POS_HOME XDG_CONFIG_HOME=" + ShellQuote(dir.path() + "/config") + " " +
                                  ShellQuote(home + "/morvanto-pos") + " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(FileExists(home + "/log/pos.log"));
  EXPECT_TRUE(FileExists(home + "/log/pos_error.log"));
  EXPECT_EQ(StoredSettings(home).size(), kFirstStart.size());
}

TEST(Startup, DatabaseThatIsNotSqliteIsMovedAsideAndDefaultsTakeOver) {
  TempDir dir;
  const std::string junk = "this is a text file, not a database\n";
  pos::test::WriteFile(dir.path() + "/db/pos.db", junk);

  ASSERT_EQ(RunProgram(dir.path()), 0);
  // The old file is kept beside, under a name with the time; a fresh
  // database holds every default, so printing is on again.
  std::vector<std::string> aside;
  // rfind with position 0 only matches at the start, so this is a starts-with test on the file
  // name.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/db"))
    if (entry.path().filename().string().rfind("pos.db.broken-", 0) == 0) aside.push_back(entry.path().string());
  ASSERT_EQ(aside.size(), 1u);
  // The name ends in eight digits, a dash and six digits, and the file keeps the junk unchanged.
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(.*/pos\.db\.broken-\d{8}-\d{6}$)"))) << aside[0];
  EXPECT_EQ(ReadFile(aside[0]), junk);
  EXPECT_EQ(StoredSettings(dir.path()), kFirstStart);
  std::string log = ReadFile(dir.path() + "/log/pos.log");
  EXPECT_NE(log.find("pos.db is not a database (file is not a database); moved aside as " + aside[0]),
            std::string::npos)
      << log;
  // No save failure may be logged, since the fresh database takes the default settings.
  EXPECT_EQ(log.find("save params fail:"), std::string::npos) << log;
}

TEST(Startup, ProgramFoldersAndFilesAreTheOperatorsAlone) {
  struct Case {
    const char* what;
    bool earlierVersion;  // folders 0755 and files 0644 left by an earlier version
  } cases[] = {{"fresh directory", false}, {"earlier version's modes", true}};
  for (const Case& c : cases) {
    TempDir dir;
    if (c.earlierVersion) {
      for (const char* sub : {"/db", "/log", "/dump"}) {
        std::filesystem::create_directories(dir.path() + sub);
        // Modes are set with chmod after creation, because create_directories and WriteFile depend
        // on the umask.
        chmod((dir.path() + sub).c_str(), 0755);
      }
      for (const char* file : {"/log/pos.log", "/log/pos.log.1", "/dump/2026-12-07-05-10-30.dmp"}) {
        pos::test::WriteFile(dir.path() + file, "x\n");
        chmod((dir.path() + file).c_str(), 0644);
      }
      {
        SqliteFile db(dir.path() + "/db/pos.db");
        ASSERT_TRUE(db.Exec("CREATE TABLE t(x);"));
      }
      chmod((dir.path() + "/db/pos.db").c_str(), 0644);
    }
    ASSERT_EQ(RunProgram(dir.path()), 0) << c.what;
    // The lambda returns -1 when stat fails, a value no mode can equal, so a missing file fails
    // the check. The mask keeps the permission and the setuid, setgid and sticky bits, and drops
    // the file type.
    auto mode = [&](const std::string& rel) {
      struct stat st {};
      if (stat((dir.path() + rel).c_str(), &st) != 0) return -1;
      return static_cast<int>(st.st_mode & 07777);
    };
    // 0700 and 0600 are expected in both cases, so the program must also tighten folders and files
    // that already existed.
    for (const char* folder : {"/db", "/log"}) EXPECT_EQ(mode(folder), 0700) << c.what << " " << folder;
    for (const char* file : {"/db/pos.db", "/log/pos.log", "/log/pos_error.log"})
      EXPECT_EQ(mode(file), 0600) << c.what << " " << file;
    if (c.earlierVersion) {
      EXPECT_EQ(mode("/dump"), 0700);
      EXPECT_EQ(mode("/dump/2026-12-07-05-10-30.dmp"), 0600);
      EXPECT_EQ(mode("/log/pos.log.1"), 0600);
    }
  }
}

// `holder` keeps an exclusive transaction open for as long as the program runs, so every write the
// program attempts meets a locked database.
TEST(Startup, LockedDatabaseDelaysButDoesNotStopStartup) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir.path()), 0);
  SqliteFile holder(dir.path() + "/db/pos.db");
  ASSERT_TRUE(holder.Exec("BEGIN EXCLUSIVE; UPDATE pos_config SET value='80' WHERE name='setting_printer_guige';"));

  // Waits for the lock (a few seconds per step), gives up, runs on.
  ASSERT_EQ(RunProgram(dir.path()), 0);
  std::string log = ReadFile(dir.path() + "/log/pos.log");
  // The lock error is logged, yet the exit code above is still 0.
  EXPECT_NE(log.find("save params fail:database is locked"), std::string::npos) << log;

  // The rollback drops the '80' update, so the stored settings must equal the first-start values.
  ASSERT_TRUE(holder.Exec("ROLLBACK;"));
  EXPECT_EQ(StoredSettings(dir.path()), kFirstStart);
}

TEST(Startup, LogLinesFollowThePattern) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir.path()), 0);
  std::string log = ReadFile(dir.path() + "/log/pos.log");
  // date time[LEVEL] - message [file:line]
  // The source path is relative to the source tree, never the build
  // machine's directory.
  const std::regex line(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\[INFO\] - create table success \[tool/csqlite3\.cpp:\d+\]$)");
  // The log is split on line feeds, and a last line without one ends at log.size(). Any matching
  // line is enough.
  bool found = false;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    if (std::regex_match(log.substr(start, end - start), line)) found = true;
    start = end + 1;
  }
  EXPECT_TRUE(found) << log;
  // POS_SOURCE_DIR must not appear anywhere in the log.
  EXPECT_EQ(log.find(POS_SOURCE_DIR), std::string::npos) << log;
}

}  // namespace
