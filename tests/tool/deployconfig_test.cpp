// deploy.ini: key-by-key overrides, and a malformed file that changes nothing.
#include "tool/deployconfig.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

class DeployConfigTest : public pos::test::ProgramDirTest {
 protected:
  pos::DeployConfig Load(const std::string& text, std::vector<std::string>* problems = nullptr) {
    pos::test::WriteFile(Path("deploy.ini"), text);
    return pos::LoadDeployConfig(Path("deploy.ini"), problems);
  }
};

TEST_F(DeployConfigTest, FileOverridesOnlyTheKeysItNames) {
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
  std::vector<std::string> problems;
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
  ASSERT_EQ(problems.size(), 1u);  // the unknown key, skipped
  EXPECT_NE(problems[0].find("mqtt.colour"), std::string::npos);
}

TEST_F(DeployConfigTest, MalformedFileLeavesEveryDefaultInForce) {
  const pos::DeployConfig defaults = pos::DefaultDeployConfig();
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

TEST_F(DeployConfigTest, MissingFileGivesTheDefaults) {
  std::vector<std::string> problems;
  pos::DeployConfig c = pos::LoadDeployConfig(Path("deploy.ini"), &problems);
  EXPECT_EQ(c.api_base_url, pos::DefaultDeployConfig().api_base_url);
  EXPECT_EQ(c.mqtt_group_id, "PLS_BFEGIOPM_QPIEJKY_XTW");
  EXPECT_TRUE(problems.empty());
}

}  // namespace
