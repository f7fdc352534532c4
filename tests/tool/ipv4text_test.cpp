// The dotted IPv4 rule the kitchen printer editor checks addresses with,
// and the trimming of blanks before the check.
#include "tool/ipv4text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DottedIpv4Test, TheRuleForEachPartAndTheWhole) {
  const std::string zeros93(93, '0');
  struct Case {
    std::string text;
    bool valid;
  } const cases[] = {
      {"192.168.1.50", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"00.0.000.0", true},           // a zero part may repeat its zero
      {"1.2.3." + zeros93, true},     // 99 characters
      {"1.2.3.0" + zeros93, false},   // 100 characters
      {"", false},
      {"192.168.01.5", false},        // leading zero of a part that is not 0
      {"192.168.1", false},
      {"192.168.1.256", false},
      {"192.168.1.5.", false},
      {".192.168.1.5", false},
      {"192..168.1", false},
      {"1.2.3.4.5", false},
      {" 192.168.1.5", false},
      {"192.168.1.5 ", false},
      {"192.168.1.5\n", false},
      {"192.168. 1.5", false},
      {"a.b.c.d", false},
      {"192.168.1.x5", false},
      {"1.2.3.-4", false},
      {"1.2.3.+4", false},
      {"１.2.3.4", false},            // a full-width digit
      {"99999999999999999999.1.1.1", false},
      {"0255.1.1.1", false},
      {"192.168.1.5/24", false},
      {"::1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pos::IsDottedIpv4(c.text), c.valid) << "\"" << c.text << "\"";
}

TEST(DottedIpv4Test, OnlyBlanksAreTrimmed) {
  EXPECT_EQ(pos::TrimSpaces("  192.168.1.50 "), "192.168.1.50");
  EXPECT_EQ(pos::TrimSpaces("\t192.168.1.50"), "\t192.168.1.50");
  EXPECT_EQ(pos::TrimSpaces("   "), "");
  EXPECT_EQ(pos::TrimSpaces("1 2"), "1 2");
}

}  // namespace
