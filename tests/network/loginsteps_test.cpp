// The login steps without their window (network/loginsteps.h): comparing
// versions, the retry wait, and the version check against the HTTPS
// stand-in platform. The steps as the window drives them are tested in
// tests/wnd/login_steps_test.cpp.
#include "network/loginsteps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/httpsapitest.h"
#include "tool/textcodec.h"

namespace {

TEST(VersionCompare, NumberByNumberWithMissingPartsAsZero) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // 2: not comparable
  };
  const Case cases[] = {
      {"1.0.9.0", "1.0.10.0", -1},
      {"1.0.10.0", "1.0.9.0", 1},
      {"1.0.1.0", "1.0.2.0", -1},
      {"1.0", "1.0.0.0", 0},
      {"1.0.0.1", "1.0", 1},
      {"01.002.3", "1.2.3", 0},                                  // leading zeros
      {"1.99999999999999999999", "1.100000000000000000000", -1},  // no overflow
      {"2", "10", -1},
      {"", "1.0", 2},
      {"1..0", "1.0", 2},
      {"1.0.", "1.0", 2},
      {"1.0-beta", "1.0", 2},
      {"1.0", " 1.0", 2},
  };
  for (const Case& c : cases) {
    // order starts at 99 so an unset result cannot pass; only its sign is checked.
    int order = 99;
    const bool comparable = pos::CompareVersions(c.a, c.b, &order);
    if (c.order == 2) {
      EXPECT_FALSE(comparable) << c.a << " / " << c.b;
    } else {
      ASSERT_TRUE(comparable) << c.a << " / " << c.b;
      EXPECT_EQ(c.order, order < 0 ? -1 : (order > 0 ? 1 : 0)) << c.a << " / " << c.b;
    }
  }
}

TEST(LoginRetryDelay, FiveSecondsDoublingToAMinute) {
  // The delay is 5 seconds doubled per retry and capped at 60: retry 3 gives 40, retry 4 would
  // give 80 and is cut to 60, and retry 100000 still gives 60.
  const std::pair<int, int> cases[] = {{0, 5}, {1, 10}, {2, 20}, {3, 40}, {4, 60}, {5, 60}, {40, 60}, {100000, 60}};
  for (const auto& [retry, seconds] : cases) EXPECT_EQ(seconds, pos::LoginRetryDelaySeconds(retry)) << "retry " << retry;
}

class LoginStepsCore : public pos::test::HttpsApiTest {
 protected:
  LoginStepsCore() : HttpsApiTest("127.0.3.41") {}
};

TEST_F(LoginStepsCore, ANewerVersionEndsTheStepsWithItsAddressBeforeTheLogin) {
  // 99999.0 is newer than any build, so the steps end with kNeedUpdate and the url, and no
  // /login/login request is sent.
  server().Reply("/version/getwindowsversion",
                 R"({"errcode":0,"errmsg":"","data":{"newest_version":"99999.0","url":"https://h/setup.exe"}})");
  pos::LoginInput input;
  input.account = pos::Utf8ToUtf16(kAccount);
  input.password = pos::Utf8ToUtf16(kPassword);
  const pos::LoginOutcome outcome = pos::RunLoginSteps(input);
  EXPECT_EQ(pos::LoginOutcome::Kind::kNeedUpdate, outcome.kind);
  EXPECT_EQ("https://h/setup.exe", outcome.updateUrl);
  for (const auto& request : server().Requests()) EXPECT_NE("/login/login", request.endpoint);
}

TEST_F(LoginStepsCore, NoAnswerFromThePlatformIsRetryable) {
  // With no server answering, the outcome is a failure marked retryable.
  server().Stop();
  pos::LoginInput input;
  input.account = pos::Utf8ToUtf16(kAccount);
  input.password = pos::Utf8ToUtf16(kPassword);
  const pos::LoginOutcome outcome = pos::RunLoginSteps(input);
  EXPECT_EQ(pos::LoginOutcome::Kind::kFailed, outcome.kind);
  EXPECT_TRUE(outcome.retryable);
}

}  // namespace
