// The push broker's credentials and address: client id, signature
// password, user name and server URI.
#include <gtest/gtest.h>

#include <string>

#include "network/mqttcredentials.h"
#include "support/mosquitto.h"

namespace pos {
namespace {

TEST(MqttCredentialsTest, ClientIdIsGroupSeparatorAndAccountUnescaped) {
  EXPECT_EQ(MqttClientId("PLS_BFEGIOPM_QPIEJKY_XTW", "shop_张三"),
            "PLS_BFEGIOPM_QPIEJKY_XTW@@@shop_张三");
  EXPECT_EQ(MqttClientId("GID_X", "a@b c/d"), "GID_X@@@a@b c/d");
}

TEST(MqttCredentialsTest, PasswordIsBase64OfHmacSha1) {
  // RFC 2202, HMAC-SHA1 test case 2: effcdf6ae5eb2fa2d27416d5f184df9c259a7c79.
  EXPECT_EQ(MqttPassword("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
}

TEST(MqttCredentialsTest, PasswordOfARealClientIdMatchesTheOpensslCommandLine) {
  const std::string secret = "PosTestSecret0123456789abcdefg";
  const std::string clientId = "PLS_BFEGIOPM_QPIEJKY_XTW@@@shop_张三";
  const std::string password = MqttPassword(secret, clientId);
  EXPECT_EQ(password.size(), 28u);  // 20 digest bytes in Base64 with padding
  EXPECT_EQ(password, test::OpensslSignaturePassword(secret, clientId));
  // The same inputs always give the same password (every reconnection).
  EXPECT_EQ(MqttPassword(secret, clientId), password);
  EXPECT_NE(MqttPassword(secret, clientId + "x"), password);
}

TEST(MqttCredentialsTest, UserNameHasTheKeyIdBeforeTheInstance) {
  EXPECT_EQ(MqttUserName("LTAI5tPosTestAccessKey01", "post-cn-7mz2d7ab002"),
            "Signature|LTAI5tPosTestAccessKey01|post-cn-7mz2d7ab002");
}

TEST(MqttCredentialsTest, ABareHostMeansPort1883) {
  struct Case {
    const char* host;
    const char* uri;
  };
  const Case cases[] = {
      {"mqtt.morvanto.com", "tcp://mqtt.morvanto.com:1883"},
      {"127.0.6.1", "tcp://127.0.6.1:1883"},
      {"127.0.6.1:18830", "tcp://127.0.6.1:18830"},
      {"post-cn-x.mqtt.aliyuncs.com:1883", "tcp://post-cn-x.mqtt.aliyuncs.com:1883"},
      {"[::1]", "tcp://[::1]:1883"},
      {"[::1]:1884", "tcp://[::1]:1884"},
  };
  for (const Case& c : cases) EXPECT_EQ(MqttServerUri(c.host), c.uri) << c.host;
}

TEST(MqttCredentialsTest, TlsFromTheSchemeOrTheSwitchWithPort8883ByDefault) {
  struct Case {
    const char* host;
    bool tls;  // [mqtt] tls
    const char* uri;
  };
  const Case cases[] = {
      // plain TCP stays the default
      {"broker.example.com", false, "tcp://broker.example.com:1883"},
      {"tcp://broker.example.com", false, "tcp://broker.example.com:1883"},
      {"mqtt://broker.example.com:1884", false, "tcp://broker.example.com:1884"},
      // the switch: TLS, 8883 unless a port is named
      {"broker.example.com", true, "ssl://broker.example.com:8883"},
      {"broker.example.com:18883", true, "ssl://broker.example.com:18883"},
      {"127.0.6.170", true, "ssl://127.0.6.170:8883"},
      {"[::1]", true, "ssl://[::1]:8883"},
      // the scheme alone asks for TLS; its port is kept
      {"ssl://broker.example.com:8883", false, "ssl://broker.example.com:8883"},
      {"ssl://broker.example.com:9993", false, "ssl://broker.example.com:9993"},
      {"ssl://broker.example.com", false, "ssl://broker.example.com:8883"},
      {"SSL://Broker.Example.com", false, "ssl://Broker.Example.com:8883"},
      {"mqtts://broker.example.com", false, "ssl://broker.example.com:8883"},
      {"ssl://[::1]:8884", true, "ssl://[::1]:8884"},
      // "tcp://" with the switch on: never plain text
      {"tcp://broker.example.com", true, "ssl://broker.example.com:8883"},
      {"tcp://broker.example.com:1883", true, "ssl://broker.example.com:1883"},
      // schemes the client does not speak give no URI at all
      {"ws://broker.example.com", false, ""},
      {"wss://broker.example.com", true, ""},
      {"https://broker.example.com", false, ""},
  };
  for (const Case& c : cases) {
    const std::string uri = MqttServerUri(c.host, c.tls);
    EXPECT_EQ(uri, c.uri) << c.host << " tls=" << c.tls;
    // The URI is its own host: the client may store it and connect later.
    if (!uri.empty()) {
      EXPECT_EQ(MqttServerUri(uri), uri) << uri;
    }
  }
  EXPECT_TRUE(MqttUriUsesTls("ssl://broker.example.com:8883"));
  EXPECT_FALSE(MqttUriUsesTls("tcp://broker.example.com:8883"));
  EXPECT_FALSE(MqttUriUsesTls(""));
}

}  // namespace
}  // namespace pos
