// The database class and the stores it backs, against real SQLite files in
// a temporary program directory.
#include "tool/csqlite3.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/sandbox.h"
#include "support/sqlitefile.h"
#include "tool/settings.h"

namespace {

using pos::ChufangPrinter;
using pos::test::SqliteFile;
using Rows = std::vector<std::vector<std::string>>;

// Each test gets its own program directory, and Path resolves names inside it, so the database and
// the log/pos.log file the tests read are never shared between tests.
class Sqlite3Test : public pos::test::ProgramDirTest {
 protected:
  // The db directory is not made here: a test that opens the file before Init must create that
  // directory itself.
  std::string DbPath() const { return Path("db/pos.db"); }
  // Creates the database and its tables the way start-up does.
  void Init() {
    // The object is a local and is destroyed when Init returns, yet later calls still see the
    // loaded rows. So what InitConfig loads outlives it, and a second Init acts as a restart that
    // reloads the file.
    CSqlite3 db;
    ASSERT_TRUE(db.InitConfig());
  }
};

TEST_F(Sqlite3Test, OldKitchenPrinterTableGainsBothCategoryColumns) {
  {
    // Writing a placeholder creates the db directory, since SQLite opens a file but never creates
    // missing directories.
    pos::test::WriteFile(Path("db/.keep"), "");
    SqliteFile old(DbPath());
    // The table has the older shape, without the fenlei and fenlei_ids columns, and holds one row.
    // The scope closes the file before Init opens it.
    ASSERT_TRUE(old.Exec(
        "CREATE TABLE pos_chufang_printer(id INTEGER PRIMARY KEY AUTOINCREMENT,date CHAR(100) NOT NULL,"
        "name CHAR(100) NOT NULL,ip CHAR(100) NOT NULL,guige CHAR(100) NOT NULL,fendan CHAR(100) NOT NULL);"
        "INSERT INTO pos_chufang_printer(date,name,ip,guige,fendan) VALUES('1700000000','热菜','192.168.1.50','80','1');"))
        << old.last_error();
  }
  // Init must notice the missing columns and add them. The old row then reads back with "0" and
  // "", the DEFAULT values in the two ALTER statements the log must show.
  Init();

  ASSERT_EQ(pos::GetChufangPrinters(),
            (std::vector<ChufangPrinter>{{"1700000000", "热菜", "192.168.1.50", "80", "1", "0", ""}}));
  SqliteFile db(DbPath());
  EXPECT_EQ(db.Rows("SELECT fenlei, fenlei_ids FROM pos_chufang_printer;"), (Rows{{"0", ""}}));
  std::string log = pos::test::ReadFile(Path("log/pos.log"));
  // The log lines are matched exactly, including their spelling and spacing, so rewording those
  // messages breaks this test.
  EXPECT_NE(log.find("not fount field"), std::string::npos);
  EXPECT_NE(log.find("sql:ALTER TABLE pos_chufang_printer add fenlei     CHAR(100)         NOT NULL DEFAULT '0';"),
            std::string::npos);
  EXPECT_NE(log.find("sql:ALTER TABLE pos_chufang_printer add fenlei_ids CHAR(2000) NOT NULL DEFAULT '';"),
            std::string::npos);
  EXPECT_NE(log.find("alter table success"), std::string::npos);
}

TEST_F(Sqlite3Test, DeletingTheMiddlePrinterRewritesTheOthersInOrder) {
  Init();
  {
    SqliteFile db(DbPath());
    ASSERT_TRUE(db.Exec(
        "INSERT INTO pos_chufang_printer(date,name,ip,guige,fendan,fenlei,fenlei_ids) VALUES"
        "('1','r1','10.0.0.1','58','0','0',''),('2','r2','10.0.0.2','80','1','1','12,15'),"
        "('3','r3','10.0.0.3','58','0','1','7');"));
  }
  Init();  // a second start loads the three rows
  ASSERT_EQ(pos::GetChufangPrinters().size(), 3u);

  // Printers are addressed by their date field, not by the table's id.
  pos::DeleteChufangPrinter("2");

  const std::vector<ChufangPrinter> expected = {{"1", "r1", "10.0.0.1", "58", "0", "0", ""},
                                                {"3", "r3", "10.0.0.3", "58", "0", "1", "7"}};
  EXPECT_EQ(pos::GetChufangPrinters(), expected);
  SqliteFile db(DbPath());
  // The two remaining rows keep their relative order by id, so the rewrite keeps the list order.
  EXPECT_EQ(db.Rows("SELECT date,name,ip,guige,fendan,fenlei,fenlei_ids FROM pos_chufang_printer ORDER BY id;"),
            (Rows{{"1", "r1", "10.0.0.1", "58", "0", "0", ""}, {"3", "r3", "10.0.0.3", "58", "0", "1", "7"}}));
  // A date that is no longer stored looks up to a default-constructed ChufangPrinter.
  EXPECT_EQ(pos::GetChufangPrinter("2"), ChufangPrinter());

  // An unknown date changes nothing but still rewrites the same two rows.
  pos::DeleteChufangPrinter("404");
  EXPECT_EQ(pos::GetChufangPrinters(), expected);
  // Rewriting the rows must replace them, not add to them: the count stays at two.
  EXPECT_EQ(db.Rows("SELECT COUNT(*) FROM pos_chufang_printer;"), (Rows{{"2"}}));
}

TEST_F(Sqlite3Test, KeyReadOnceIsWrittenByTheNextSaveAndSavesNeverDuplicate) {
  Init();
  // Reading a key that was never stored gives "", and the row check below shows that the read also
  // creates an entry the next save writes.
  EXPECT_EQ(pos::GetParam("never_stored"), "");
  pos::SetParam("setting_printer_guige", "80", true);
  pos::SetParam("setting_printer_guige", "58", true);

  SqliteFile db(DbPath());
  EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='never_stored';"), (Rows{{""}}));
  EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='setting_printer_guige';"), (Rows{{"58"}}));
  // Two rows, never_stored and setting_printer_guige, each named once: saving a name twice updates
  // its row.
  EXPECT_EQ(db.Rows("SELECT COUNT(*), COUNT(DISTINCT name) FROM pos_config;"), (Rows{{"2", "2"}}));
}

TEST_F(Sqlite3Test, AwkwardValuesRoundTripUnchanged) {
  // The texts contain quotes, SQL syntax, LIKE wildcards, a line break, non-ASCII text and the
  // empty string. Each must be stored literally and not be read as part of a statement.
  const std::vector<std::string> values = {
      "it's", "'); DROP TABLE pos_config; --", "100%_off", "line one\nline two", "宫保鸡丁（微辣）", "\"quoted\"", ""};
  Init();
  // With false the values stay in memory only, and SaveAllParams then writes them all in one call.
  for (size_t i = 0; i < values.size(); ++i) pos::SetParam("k" + std::to_string(i), values[i], false);
  ASSERT_TRUE(pos::SaveAllParams());
  // The fields run date, name, ip, guige, fendan, fenlei, fenlei_ids, as the SELECT in the delete
  // test shows.
  pos::AddChufangPrinter({"9", values[0], values[2], "58", "0", "1", values[4]}, true);
  pos::SetUser(values[4], values[1], true);

  // What reached the file is exactly what was given...
  SqliteFile db(DbPath());
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='k" + std::to_string(i) + "';"), (Rows{{values[i]}}));
  EXPECT_EQ(db.Rows("SELECT name, ip, fenlei_ids FROM pos_chufang_printer;"),
            (Rows{{values[0], values[2], values[4]}}));
  EXPECT_EQ(db.Rows("SELECT username, password FROM pos_user;"), (Rows{{values[4], values[1]}}));

  // ...and loading it back gives the same texts.
  ASSERT_TRUE(db.Exec("UPDATE pos_config SET name = name || '_copy';"));
  // The UPDATE renamed every key with a _copy suffix. The lookups below can then only be answered
  // by values read back from the file, not by ones still held since SetParam.
  Init();
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(pos::GetParam("k" + std::to_string(i) + "_copy"), values[i]);
  EXPECT_EQ(pos::GetUsers().at(values[4]), values[1]);
}

TEST_F(Sqlite3Test, ConcurrentSetParamWhileSavingKeepsTheLastValues) {
  Init();
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int r = 0; r < kRounds; ++r) {
        // Every thread writes a key of its own and one shared key; every
        // other write is saved, so saves overlap with unsaved writes.
        pos::SetParam("own_" + std::to_string(t), std::to_string(r), r % 2 == 1);
        // The shared key's saved writes alternate with the own keys' saved writes (r even versus r
        // odd), so saves and unsaved writes overlap across threads.
        pos::SetParam("shared", std::to_string(t) + ":" + std::to_string(r), r % 2 == 0);
        pos::GetParam("reader_" + std::to_string(r));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(pos::SaveAllParams());

  SqliteFile db(DbPath());
  // Each thread's last own write, round 39, is odd and was saved; the final SaveAllParams writes
  // it again.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='own_" + std::to_string(t) + "';"),
              (Rows{{std::to_string(kRounds - 1)}}));
  // The last shared value depends on thread scheduling, so the file is compared with what the
  // store holds instead of a fixed text.
  EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='shared';"), (Rows{{pos::GetParam("shared")}}));
  // 4 own keys + 1 shared + 40 reader keys = 45 rows. The reader keys are there only because
  // reading creates them.
  EXPECT_EQ(db.Rows("SELECT COUNT(*) FROM pos_config;"), (Rows{{std::to_string(kThreads + 1 + kRounds)}}));
}

TEST_F(Sqlite3Test, ConcurrentSavedWritesLeaveTheNewestValueInTheFile) {
  // No final save here: the last saved write of each thread must be on disk.
  Init();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each key is written by one thread only, so its value 29 is the newest. An older save that
      // finished after a newer one would leave a smaller number in the file.
      for (int r = 0; r < 30; ++r) pos::SetParam("own_" + std::to_string(t), std::to_string(r), true);
    });
  for (auto& th : threads) th.join();
  SqliteFile db(DbPath());
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(db.Rows("SELECT value FROM pos_config WHERE name='own_" + std::to_string(t) + "';"), (Rows{{"29"}}));
}

TEST_F(Sqlite3Test, FailedSaveKeepsTheFileAndTheNextSaveCatchesUp) {
  Init();
  pos::SetParam("setting_printer_guige", "58", true);
  pos::AddChufangPrinter({"1", "凉菜", "10.0.0.1", "58", "0", "0", ""}, true);
  SqliteFile holder(DbPath());
  // An exclusive transaction on a second connection blocks every write from the stores until the
  // ROLLBACK.
  ASSERT_TRUE(holder.Exec("BEGIN EXCLUSIVE;"));

  pos::SetParam("setting_printer_guige", "80", true);  // waits for the lock, then gives up
  // This insert fails too: the file below still lists only the printer with date 1.
  pos::AddChufangPrinter({"2", "热菜", "10.0.0.2", "80", "1", "0", ""}, true);
  ASSERT_TRUE(holder.Exec("ROLLBACK;"));

  EXPECT_EQ(holder.Rows("SELECT value FROM pos_config WHERE name='setting_printer_guige';"), (Rows{{"58"}}));
  EXPECT_EQ(holder.Rows("SELECT date FROM pos_chufang_printer;"), (Rows{{"1"}}));
  std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_NE(log.find("save params fail:database is locked"), std::string::npos);

  // The 80 that failed to save is still in memory, so this save writes it.
  ASSERT_TRUE(pos::SaveAllParams());
  // Date 2 never reached the file, yet after this update its row appears with the new ip. So the
  // save writes the printer the failed insert left in memory.
  pos::UpdateChufangPrinter({"2", "热菜", "10.0.0.9", "80", "1", "0", ""}, true);
  EXPECT_EQ(holder.Rows("SELECT value FROM pos_config WHERE name='setting_printer_guige';"), (Rows{{"80"}}));
  EXPECT_EQ(holder.Rows("SELECT date, ip FROM pos_chufang_printer ORDER BY id;"),
            (Rows{{"1", "10.0.0.1"}, {"2", "10.0.0.9"}}));
}

}  // namespace
