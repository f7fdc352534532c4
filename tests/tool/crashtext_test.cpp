// The crash handler's text building: calendar arithmetic, number formatting
// into fixed buffers, dump file names and object keys.
#include "tool/crashtext.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace pos {
namespace {

// The suite is named after the file, so "ctest -R crash" selects it.
std::string Text(const CrashText& t) { return std::string(t.data(), t.size()); }

struct CivilCase {
  long long unix_seconds;
  long offset;
  CivilTime expected;
};

// The Unix times were taken with GNU date (date -u -d '...' +%s).
TEST(crashtext, CivilTimeFromUnixFollowsTheGregorianCalendar) {
  const CivilCase cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      // 2026-12-06 21:10:30 UTC is 05:10:30 on 7 December in UTC+8.
      {1796591430, 8 * 3600, {2026, 12, 7, 5, 10, 30}},
      {1709208000, 0, {2024, 2, 29, 12, 0, 0}},   // leap year
      {951868799, 0, {2000, 2, 29, 23, 59, 59}},  // leap century
      // 2100-02-28 16:00 UTC: eight hours later is 1 March, 2100 is no leap year.
      {4107513600, 8 * 3600, {2100, 3, 1, 0, 0, 0}},
      // 2026-12-31 16:00 UTC is new year in UTC+8.
      {1798732800, 8 * 3600, {2027, 1, 1, 0, 0, 0}},
      // A negative offset at the epoch goes back into 1969.
      {0, -1800, {1969, 12, 31, 23, 30, 0}},
      {-2203891200, 0, {1900, 3, 1, 0, 0, 0}},
  };
  for (const CivilCase& c : cases) {
    const CivilTime t = CivilTimeFromUnix(c.unix_seconds, c.offset);
    SCOPED_TRACE(std::to_string(c.unix_seconds) + " offset " + std::to_string(c.offset));
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
  }
}

TEST(crashtext, NumbersAreWrittenByHand) {
  CrashBuffer<64> b;
  b.Dec(0).Add(' ').Dec(-42).Add(' ').Dec(7, 2).Add(' ').Dec(123, 2).Add(' ').Dec(-5, 3);
  EXPECT_EQ(Text(b), "0 -42 07 123 -005");

  b.Clear();
  b.Dec(LLONG_MIN);
  EXPECT_EQ(Text(b), "-9223372036854775808");

  b.Clear();
  b.Hex(0).Add(' ').Hex(0xABC, 4).Add(' ').Hex(0xFFFFFFFFFFFFFFFFull, 16).Add(' ').Hex(0x10, 16);
  EXPECT_EQ(Text(b), "0x0 0x0abc 0xffffffffffffffff 0x0000000000000010");
}

TEST(crashtext, TooLongTextIsCutAndRemembered) {
  CrashBuffer<8> b;  // room for 7 characters and the NUL
  b.Add("12345");
  EXPECT_FALSE(b.overflowed());
  b.Add("6789").Dec(10);
  EXPECT_TRUE(b.overflowed());
  EXPECT_EQ(Text(b), "1234567");
  EXPECT_EQ(std::string(b.data()), "1234567");  // still terminated

  b.Clear();
  EXPECT_FALSE(b.overflowed());
  EXPECT_EQ(b.size(), 0u);
  b.Add(nullptr);
  EXPECT_EQ(b.size(), 0u);
}

struct NameCase {
  const char* version;
  CivilTime time;
  const char* file_name;
  const char* key;
};

TEST(crashtext, FileNamePadsEveryFieldAndKeyOnlyTheTimeOfDay) {
  const NameCase cases[] = {
      {"1.2.0.5", {2026, 12, 7, 5, 10, 30}, "2026-12-07-05-10-30.dmp",
       "1.2.0.5/2026-12-7 05:10:30.dmp"},
      {"1.0.0", {2027, 1, 1, 0, 0, 0}, "2027-01-01-00-00-00.dmp", "1.0.0/2027-1-1 00:00:00.dmp"},
      {"1.0.0", {2026, 11, 23, 23, 59, 59}, "2026-11-23-23-59-59.dmp",
       "1.0.0/2026-11-23 23:59:59.dmp"},
      // A build without a version: the key begins with "/".
      {"", {2026, 12, 7, 5, 10, 30}, "2026-12-07-05-10-30.dmp", "/2026-12-7 05:10:30.dmp"},
  };
  for (const NameCase& c : cases) {
    CrashBuffer<64> name;
    AddDumpFileName(name, c.time);
    EXPECT_EQ(Text(name), c.file_name);
    CrashBuffer<64> key;
    AddDumpObjectKey(key, c.version, c.time);
    EXPECT_EQ(Text(key), c.key);
  }
}

}  // namespace
}  // namespace pos
