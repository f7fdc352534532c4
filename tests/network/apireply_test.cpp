// Reading reply values: the value-to-text rule, amounts, the envelope, and
// replies that are not what they should be.
#include "network/apireply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps the value as member v of an object so that bare scalars can be parsed as a reply, then
// returns that member's text.
std::string TextOf(const std::string& json) {
  rapidjson::Document doc;
  EXPECT_TRUE(pos::ParseJsonReply("{\"v\":" + json + "}", doc)) << json;
  return pos::JsonValueText(pos::JsonMember(&doc, "v"));
}

TEST(JsonValueTextTest, FollowsTheValueRule) {
  // Integers within 32 bits give their decimal text, and other integers give empty. Any number
  // with a point or exponent goes through %f with six decimals, so 0.0000004 rounds to 0.000000.
  // Booleans, null, objects and arrays give empty.
  const std::pair<const char*, std::string> cases[] = {
      {R"("abc")", "abc"},
      {R"("墨凡托")", "墨凡托"},
      {R"("")", ""},
      {"7", "7"},
      {"-15", "-15"},
      {"2147483647", "2147483647"},
      {"-2147483648", "-2147483648"},
      {"2147483648", ""},         // one past the 32-bit range
      {"-2147483649", ""},
      {"9007199254740993", ""},   // a 64-bit integer
      {"7.0", "7.000000"},
      {"12.5", "12.500000"},
      {"0.0000004", "0.000000"},  // six decimals, rounded
      {"1e2", "100.000000"},
      {"-3.25", "-3.250000"},
      {"true", ""},
      {"false", ""},
      {"null", ""},
      {"{}", ""},
      {"[1]", ""},
  };
  for (const auto& [json, text] : cases) EXPECT_EQ(TextOf(json), text) << json;
}

TEST(JsonValueTextTest, KeepsEmbeddedNulAndLargeNumbers) {
  // The length 3 shows that the NUL is kept rather than ending the text.
  EXPECT_EQ(TextOf(R"("a\u0000b")"), std::string("a\0b", 3));
  // "%f" of 1e300 is 301 digits, a point and six zeros.
  EXPECT_EQ(TextOf("1e300").size(), 301u + 7u);
  EXPECT_EQ(pos::JsonValueText(nullptr), "");
}

TEST(JsonMemberTest, OnlyObjectsHaveMembers) {
  rapidjson::Document doc;
  ASSERT_TRUE(pos::ParseJsonReply(R"([{"a":1}])", doc));
  EXPECT_EQ(pos::JsonMember(&doc, "a"), nullptr);
  EXPECT_EQ(pos::JsonMember(nullptr, "a"), nullptr);
  ASSERT_TRUE(pos::ParseJsonReply(R"({"a":{"b":null}})", doc));
  const rapidjson::Value* a = pos::JsonMember(&doc, "a");
  ASSERT_NE(a, nullptr);
  // A member whose value is null is still found; only an absent name gives nullptr.
  EXPECT_NE(pos::JsonMember(a, "b"), nullptr);
  EXPECT_EQ(pos::JsonMember(a, "c"), nullptr);
}

TEST(TextToDoubleTest, ReadsTheLongestValidPrefix) {
  // The longest numeric prefix is read, with leading blanks and hex accepted. Results that are not
  // finite, including nan and inf, give 0.
  const std::pair<const char*, double> cases[] = {
      {"28.5", 28.5},   {"28.500000", 28.5}, {"-4.25", -4.25}, {" 3.5", 3.5},
      {"12abc", 12.0},  {"1.5.6", 1.5},      {"abc", 0.0},     {"", 0.0},
      {"1e2", 100.0},   {"0x10", 16.0},      {"1e999", 0.0},   // overflow: not finite
      {"nan", 0.0},     {"inf", 0.0},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(pos::TextToDouble(text), value) << text;
}

TEST(EnvelopeTest, ClassifiesReplies) {
  using pos::EnvelopeCheck;
  // Accepted needs an object whose errcode is the number 0, with errmsg and data both present;
  // errmsg may be null and data may be an array. A nonzero number or a string errcode is refused.
  // A missing member or a non-object is incomplete. Text that does not parse completely, or a
  // number that overflows, is a syntax error.
  const std::pair<std::string, EnvelopeCheck> cases[] = {
      {R"({"errcode":0,"errmsg":"","data":{}})", EnvelopeCheck::kAccepted},
      {R"({"errcode":0,"errmsg":null,"data":[]})", EnvelopeCheck::kAccepted},
      {R"({"errcode":0.0,"errmsg":"","data":{}})", EnvelopeCheck::kAccepted},
      {R"({"errcode":1,"errmsg":"订单不存在","data":{}})", EnvelopeCheck::kRefused},
      {R"({"errcode":"0","errmsg":"","data":{}})", EnvelopeCheck::kRefused},  // not the number 0
      {R"({"errcode":0,"errmsg":""})", EnvelopeCheck::kIncomplete},
      {R"({"errcode":0,"data":{}})", EnvelopeCheck::kIncomplete},
      {R"({"errmsg":"","data":{}})", EnvelopeCheck::kIncomplete},
      {R"([{"errcode":0,"errmsg":"","data":{}}])", EnvelopeCheck::kIncomplete},
      {R"("text")", EnvelopeCheck::kIncomplete},
      {"", EnvelopeCheck::kSyntaxError},
      {"<html><body>500 Internal Server Error</body></html>", EnvelopeCheck::kSyntaxError},
      {R"({"errcode":0,"errmsg":"","da)", EnvelopeCheck::kSyntaxError},  // cut short
      {R"({"errcode":0,"errmsg":"","data":{}} trailing)", EnvelopeCheck::kSyntaxError},
      {R"({"errcode":1e999,"errmsg":"","data":{}})", EnvelopeCheck::kSyntaxError},
  };
  for (const auto& [reply, expected] : cases) {
    rapidjson::Document doc;
    // The sentinel shows whether a refused reply wrote errmsg.
    std::string errmsg = "untouched";
    EXPECT_EQ(pos::CheckEnvelope(reply, doc, &errmsg), expected) << reply;
    if (expected == EnvelopeCheck::kRefused) {
      EXPECT_NE(errmsg, "untouched") << reply;
    }
  }
  rapidjson::Document doc;
  std::string errmsg;
  ASSERT_EQ(pos::CheckEnvelope(R"({"errcode":1,"errmsg":"订单不存在","data":{}})", doc, &errmsg),
            EnvelopeCheck::kRefused);
  // The refused reply's errmsg is passed through as written.
  EXPECT_EQ(errmsg, "订单不存在");
}

TEST(ParseJsonReplyTest, SurvivesDeepNestingAndLargeReplies) {
  // A million nested arrays would overflow a recursive parser's stack.
  const size_t depth = 1u << 20;
  rapidjson::Document doc;
  EXPECT_FALSE(pos::ParseJsonReply(std::string(depth, '['), doc));
  EXPECT_TRUE(pos::ParseJsonReply(std::string(depth, '[') + std::string(depth, ']'), doc));
  EXPECT_TRUE(doc.IsArray());

  // A 6 MB string member.
  const std::string big(6u << 20, 'x');
  ASSERT_TRUE(pos::ParseJsonReply("{\"memo\":\"" + big + "\"}", doc));
  EXPECT_EQ(pos::JsonValueText(pos::JsonMember(&doc, "memo")), big);
}

}  // namespace
