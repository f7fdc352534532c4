// Request signing without a network: MD5, value encoding, signing text and
// the complete body for a fixed timestamp.
#include "network/requestsigning.h"

#include <gtest/gtest.h>

#include "network/md5.h"
#include "support/httpssigning.h"

namespace {

TEST(Md5Test, MatchesTheReferenceDigests) {
  // Test suite of RFC 1321, appendix A.5.
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(pos::Md5Hex(input), digest) << input;
}

TEST(FormEncodeTest, KeepsUnreservedBytesAndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"&", "%26"},
      {"=", "%3D"},
      {"+", "%2B"},
      {"%", "%25"},
      {"/?#", "%2F%3F%23"},
      {"中", "%E4%B8%AD"},  // UTF-8 E4 B8 AD
      {std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [raw, encoded] : cases) EXPECT_EQ(pos::FormEncodeValue(raw), encoded) << raw;
}

TEST(SigningTest, SignsRawValuesInNameOrderAndSendsThemEncoded) {
  // Caller parameters plus everything the client adds, for a fixed time.
  pos::RequestParams params{{"order_no", "A&B=C D"},
                            {"nonce", "999"},       // replaced by 123456
                            {"timestamp", "1"},     // replaced by the given time
                            {"url", "elsewhere"},   // replaced, then not sent
                            {"sign", "forged"}};    // replaced
  const std::string url = "https://127.0.3.1:8443/seller/order/getorderrow";
  const std::string body =
      pos::BuildSignedBody(params, "店长", "pw", url, "1765500000");

  const std::string signingText =
      "nonce=123456&order_no=A&B=C D&timestamp=1765500000&url=" + url + "&username=店长";
  const std::string sign = pos::test::UpperMd5(signingText + pos::test::UpperMd5("pw"));
  EXPECT_EQ(body, "nonce=123456&order_no=A%26B%3DC+D&sign=" + sign +
                      "&timestamp=1765500000&username=%E5%BA%97%E9%95%BF");
}

TEST(SigningTest, KeyIsTheUpperCaseDigestOfThePasswordBytes) {
  // "abc" hashes to 900150983cd24fb0d6963f7d28e17f72 (RFC 1321).
  const pos::RequestParams params{{"k", "v"}};
  EXPECT_EQ(pos::SignParams(params, "abc"),
            pos::test::UpperMd5("k=v900150983CD24FB0D6963F7D28E17F72"));
  EXPECT_EQ(pos::SigningText({{"b", "2"}, {"a", "1"}, {"B", "3"}}), "B=3&a=1&b=2");
}

}  // namespace
