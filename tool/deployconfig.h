// Deployment values: where the platform, the broker and object storage live
// and the keys to reach them. Each has a default compiled into the program
// (CMake cache variables); deploy.ini beside the program overrides them key
// by key:
//
//   [api]  base_url, ca_file
//   [mqtt] host, tls, ca_file, instance_id, access_key_id, access_key_secret,
//          group_id
//   [oss]  endpoint, bucket, access_key_id, access_key_secret
//   [site] vendor_url
//
// Lines are "key = value", "[section]", blank, or comments starting with
// ';' or '#'; after a value, a ';' or '#' that follows a blank starts a
// comment too. Values may be quoted. A file with any malformed line is
// logged and ignored as a whole, so a half-read file never points the
// program at the wrong place; unknown
// keys are logged and skipped. A switch (tls) takes 1/0, true/false, yes/no
// or on/off; any other value makes the file malformed.
#pragma once

#include <string>
#include <vector>

namespace pos {

struct DeployConfig {
  std::string api_base_url;
  std::string api_ca_file;
  std::string mqtt_host;
  bool mqtt_tls = false;
  std::string mqtt_ca_file;
  std::string mqtt_instance_id;
  std::string mqtt_access_key_id;
  std::string mqtt_access_key_secret;
  std::string mqtt_group_id;
  std::string oss_endpoint;
  std::string oss_bucket;
  std::string oss_access_key_id;
  std::string oss_access_key_secret;
  std::string site_vendor_url;
};

// The compiled-in defaults.
DeployConfig DefaultDeployConfig();

// The value of a switch key; false when `text` is none of the accepted forms.
bool ParseDeploySwitch(const std::string& text, bool* value);

// Defaults overridden by the file at `path` (a missing file is not an error).
// Problems are logged and appended to `problems` when given.
DeployConfig LoadDeployConfig(const std::string& path, std::vector<std::string>* problems = nullptr);

// The configuration of this process: program directory + "/deploy.ini",
// read on first use and kept.
const DeployConfig& GetDeployConfig();

}  // namespace pos
