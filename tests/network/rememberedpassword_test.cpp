// Remembered passwords: the key that is kept instead of the password, its
// mark, signing with it, and the conversion of rows an earlier version
// stored as plain passwords (checked in the bytes of the database file).
#include "network/rememberedpassword.h"

#include <gtest/gtest.h>

#include "network/requestsigning.h"
#include "support/sandbox.h"
#include "support/sqlitefile.h"
#include "tool/settings.h"
#include "tool/settingscatalogue.h"

namespace {

TEST(RememberedPassword, KeyMarkAndSigning) {
  // MD5("demo123") = 62cc2d8b4bf2d8728120d052163a77df (md5sum)
  EXPECT_EQ(pos::PasswordKey("demo123"), "62CC2D8B4BF2D8728120D052163A77DF");
  EXPECT_EQ(pos::RememberedPasswordKey("demo123"), "{MD5}62CC2D8B4BF2D8728120D052163A77DF");
  struct Case {
    std::string text;
    bool key;
  } cases[] = {
      {"{MD5}62CC2D8B4BF2D8728120D052163A77DF", true},
      {"{MD5}62cc2d8b4bf2d8728120d052163a77df", false},  // lower case: not what is stored
      {"{MD5}62CC2D8B4BF2D8728120D052163A77D", false},   // 31 digits
      {"{MD5}62CC2D8B4BF2D8728120D052163A77DFA", false},
      {"62CC2D8B4BF2D8728120D052163A77DF", false},       // no mark
      {"{md5}62CC2D8B4BF2D8728120D052163A77DF", false},
      {"demo123", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pos::IsRememberedPasswordKey(c.text), c.key) << c.text;

  // A request signed with the remembered key is the request signed with the
  // password it came from.
  const pos::RequestParams params{{"ids", "88003"}, {"username", "demo"}};
  for (const char* password : {"demo123", "pässwörd 密码", " ", "{MD5}x"}) {
    EXPECT_EQ(pos::SignParams(params, pos::RememberedPasswordKey(password)), pos::SignParams(params, password))
        << password;
    EXPECT_EQ(pos::SigningKey(password), pos::PasswordKey(password));
  }
}

class RememberedPasswordStore : public pos::test::ProgramDirTest {};

TEST_F(RememberedPasswordStore, PlainRowsOfAnEarlierVersionAreConvertedAndLeaveNoTrace) {
  const std::string secret = "Geheim-密码-2026";
  {
    // The table as an earlier version wrote it.
    pos::LoadSettings();
    pos::test::SqliteFile db(Path("db/pos.db"));
    ASSERT_TRUE(db.Exec("INSERT INTO pos_user (username, password) VALUES ('店长', '" + secret +
                        "'), ('收银', ''), ('老板', '" + pos::RememberedPasswordKey("x") + "');"));
  }
  pos::LoadSettings();
  EXPECT_EQ(pos::ConvertRememberedPasswords(), 1);
  EXPECT_EQ(pos::ConvertRememberedPasswords(), 0);  // once only

  pos::test::SqliteFile db(Path("db/pos.db"));
  EXPECT_EQ(db.Rows("SELECT username, password FROM pos_user ORDER BY username;"),
            (std::vector<std::vector<std::string>>{{"店长", pos::RememberedPasswordKey(secret)},
                                                   {"收银", ""},
                                                   {"老板", pos::RememberedPasswordKey("x")}}));
  // Not even the free pages of the file keep the old row.
  EXPECT_EQ(pos::test::ReadFile(Path("db/pos.db")).find(secret), std::string::npos);
  EXPECT_EQ(pos::test::ReadFile(Path("log/pos.log")).find(secret), std::string::npos);
}

}  // namespace
