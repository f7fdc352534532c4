// deploy.ini: key-by-key overrides, and a malformed file that changes nothing.
#include "tool/deployconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/sandbox.h"
#include "tool/logging.h"

namespace {

class DeployConfigTest : public pos::test::ProgramDirTest {
 protected:
  // Writes the text as deploy.ini in the program directory, then parses it; problems may be null
  // when a test does not need them.
  pos::DeployConfig Load(const std::string& text, std::vector<std::string>* problems = nullptr) {
    pos::test::WriteFile(Path("deploy.ini"), text);
    return pos::LoadDeployConfig(Path("deploy.ini"), problems);
  }
};

TEST_F(DeployConfigTest, FileOverridesOnlyTheKeysItNames) {
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
  std::vector<std::string> problems;
  // The text starts with a UTF-8 byte-order mark and uses both ';' and '#' comments. It has blanks
  // around '=' and a quoted value that keeps its inner space while the comment after it is
  // dropped.
  pos::DeployConfig c = Load(
      "\xEF\xBB\xBF; shop at 127.0.0.1\n"
      "[api]\n"
      "base_url = https://127.0.0.1:8443/seller\n"
      "ca_file=\"/tmp/ca dir/ca.pem\" ; quoted, then a comment\n"
      "\n"
      "# broker\n"
      "[mqtt]\n"
      "  host =127.0.0.2   # the broker on loopback\n"
      "instance_id = a;b#c\n"
      "group_id = GID_测试\n"
      "colour = blue\n",
      &problems);
  EXPECT_EQ(c.api_base_url, "https://127.0.0.1:8443/seller");
  EXPECT_EQ(c.api_ca_file, "/tmp/ca dir/ca.pem");
  EXPECT_EQ(c.mqtt_host, "127.0.0.2");
  EXPECT_EQ(c.mqtt_group_id, "GID_测试");
  EXPECT_EQ(c.mqtt_instance_id, "a;b#c");  // no blank before ';' or '#': part of the value
  EXPECT_EQ(c.oss_bucket, defaults.oss_bucket);
  EXPECT_EQ(c.site_vendor_url, defaults.site_vendor_url);
  // The unknown key is reported as section.key and skipped, while the rest of the file still
  // applies.
  ASSERT_EQ(problems.size(), 1u);  // the unknown key, skipped
  EXPECT_NE(problems[0].find("mqtt.colour"), std::string::npos);
}

TEST_F(DeployConfigTest, MalformedFileLeavesEveryDefaultInForce) {
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
  // Each text holds one malformed line. Even the well-formed base_url lines in them must not take
  // effect, because the whole file is rejected.
  const char* const cases[] = {
      "[api]\nbase_url = https://127.0.0.1/seller\nthis line has no equals sign\n",
      "base_url = https://127.0.0.1/seller\n",       // outside any section
      "[api\nbase_url = https://127.0.0.1/seller\n",  // broken header
      "[api]\n= value without a key\n",
  };
  for (const char* text : cases) {
    std::vector<std::string> problems;
    pos::DeployConfig c = Load(text, &problems);
    EXPECT_EQ(c.api_base_url, defaults.api_base_url) << text;
    EXPECT_FALSE(problems.empty()) << text;
  }
  EXPECT_NE(pos::test::ReadFile(Path("log/pos.log")).find("built-in deployment values stay in force"),
            std::string::npos);
}

TEST_F(DeployConfigTest, SecretsOfMalformedLinesNeverReachTheLog) {
  const std::string secret = "Zq8SECRETVALUE2026";
  struct Case {
    std::string text;
    std::string shown;  // what the problem says instead
  } cases[] = {
      {"[mqtt]\naccess_key_secret " + secret + "\n", "(36 characters, not shown)"},  // the '=' forgotten
      {"access_key_secret = " + secret + "\n", "access_key_secret = (not shown)"},   // outside any section
      {"[oss]\naccess_key_id = " + secret + "\n[oss\n", "[oss"},                  // valid line, broken header
      {"[mqtt]\naccess_key_secret = abc\n" + secret + "\n", "(18 characters, not shown)"},  // a wrapped value
      {"[api]\nbase_url https://127.0.0.1/seller\n", "(33 characters, not shown)"},
      {"base_url = https://127.0.0.1/seller\n", "base_url = https://127.0.0.1/seller"},  // no secret: shown
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    Load(c.text, &problems);
    ASSERT_FALSE(problems.empty()) << c.text;
    EXPECT_NE(problems[0].find(c.shown), std::string::npos) << problems[0] << " / " << c.shown;
    // Besides the first problem, no other problem text may contain the secret either.
    for (const std::string& p : problems) EXPECT_EQ(p.find(secret), std::string::npos) << p;
  }
  const std::string log = pos::test::ReadFile(Path("log/pos.log"));
  EXPECT_EQ(log.find(secret), std::string::npos) << log;
  // Outside a section the line still parses as key = value. The key is shown and only the value is
  // hidden, while a non-secret key such as base_url is shown in full.
  EXPECT_NE(log.find("line 1 is not \"key = value\" inside a section: access_key_secret = (not shown)"),
            std::string::npos)
      << log;
}

TEST_F(DeployConfigTest, AFileOthersCanReadIsWarnedAbout) {
  struct Case {
    mode_t mode;
    bool warned;
  } cases[] = {{0644, true}, {0640, true}, {0600, false}, {0400, false}};
  for (const Case& c : cases) {
    pos::test::WriteFile(Path("deploy.ini"), "[api]\nbase_url = https://127.0.0.1/seller\n");
    ASSERT_EQ(chmod(Path("deploy.ini").c_str(), c.mode), 0);
    // The log keeps earlier loads, so only the text added by this load is searched.
    const size_t before = pos::test::ReadFile(Path("log/pos.log")).size();
    // A warning does not stop the file's values from being used.
    EXPECT_EQ(pos::LoadDeployConfig(Path("deploy.ini")).api_base_url, "https://127.0.0.1/seller");
    const std::string added = pos::test::ReadFile(Path("log/pos.log")).substr(before);
    EXPECT_EQ(added.find("can be read by other users of this machine") != std::string::npos, c.warned)
        << std::oct << c.mode << "\n" << added;
  }
}

TEST(LogExcerpt, BoundsTheLengthAndEscapesWhatIsNotText) {
  struct Case {
    std::string text;
    size_t limit;
    std::string logged;
  } cases[] = {
      {"订单 ok", 2048, "订单 ok"},
      {std::string("a\nb\x1B[2J\x00" "c", 9), 2048, "a\\x0Ab\\x1B[2J\\x00c"},  // no forged lines or terminal codes
      {"\xFF\xC3(\xE4\xB8", 2048, "\\xFF\\xC3(\\xE4\\xB8"},           // not UTF-8
      {std::string(3000, 'x'), 2048, std::string(2048, 'x') + "…(3000 bytes)"},
      {"ab订单", 4, "ab…(8 bytes)"},  // never half a character
      {"", 2048, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pos::LogExcerpt(c.text, c.limit), c.logged) << c.text;
}

TEST_F(DeployConfigTest, MissingFileGivesTheDefaults) {
  std::vector<std::string> problems;
  // A missing file is not a problem: the defaults come back and the list stays empty.
  pos::DeployConfig c = pos::LoadDeployConfig(Path("deploy.ini"), &problems);
  EXPECT_EQ(c.api_base_url, pos::DefaultDeployConfig().api_base_url);
  EXPECT_EQ(c.mqtt_group_id, "PLS_BFEGIOPM_QPIEJKY_XTW");
  EXPECT_TRUE(problems.empty());
}

}  // namespace

namespace {

TEST_F(DeployConfigTest, MqttTlsSwitchAndCaFile) {
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
  EXPECT_FALSE(defaults.mqtt_tls);  // plain TCP unless asked for
  struct Case {
    std::string lines;  // inside [mqtt], after "host = broker.example.com"
    bool tls;
    std::string caFile;
  } cases[] = {
      {"", false, defaults.mqtt_ca_file},
      {"tls = 1\nca_file = /etc/pos/broker-ca.pem\n", true, "/etc/pos/broker-ca.pem"},
      {"tls = on   ; TLS on 8883\n", true, defaults.mqtt_ca_file},
      {"tls = TRUE\n", true, defaults.mqtt_ca_file},
      {"tls = \"yes\"\n", true, defaults.mqtt_ca_file},
      {"tls = 0\nca_file = \"/srv/ca dir/ca.pem\"\n", false, "/srv/ca dir/ca.pem"},
      {"tls = off\n", false, defaults.mqtt_ca_file},
      {"tls = 1\ntls = no\n", false, defaults.mqtt_ca_file},  // the last one counts
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    const pos::DeployConfig config = Load("[mqtt]\nhost = broker.example.com\n" + c.lines, &problems);
    EXPECT_EQ(config.mqtt_host, "broker.example.com") << c.lines;
    EXPECT_EQ(config.mqtt_tls, c.tls) << c.lines;
    EXPECT_EQ(config.mqtt_ca_file, c.caFile) << c.lines;
    EXPECT_TRUE(problems.empty()) << c.lines;
  }
}

TEST_F(DeployConfigTest, AnUnclearTlsSwitchLeavesEveryDefaultInForce) {
  // Read as "off" it could send the keys in plain text; read as "on" it
  // could point at the wrong port: the file is not used at all.
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
  // Any other value, including an empty one and "1 0", rejects the whole file, so even host falls
  // back to its default.
  for (const char* value : {"2", "enabled", "", "1 0"}) {
    std::vector<std::string> problems;
    const pos::DeployConfig c =
        Load(std::string("[mqtt]\nhost = broker.example.com\ntls = ") + value + "\n", &problems);
    EXPECT_EQ(c.mqtt_host, defaults.mqtt_host) << value;
    EXPECT_EQ(c.mqtt_tls, defaults.mqtt_tls) << value;
    // One problem names the tls line, and a second reports the whole file as not used.
    ASSERT_EQ(problems.size(), 2u) << value;  // the line, then the whole file
    EXPECT_NE(problems[0].find("mqtt.tls"), std::string::npos) << problems[0];
  }
}

}  // namespace
