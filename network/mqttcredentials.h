// The push broker's credentials and address, built from the deployment
// values and the logged-in account (the broker's "Signature" mode):
//
//   client id   group id + "@@@" + account name (no escaping, no length check)
//   password    Base64(HMAC-SHA1(access key secret, client id)), 28 characters
//   user name   "Signature|" + access key id + "|" + instance id
//   server URI  "tcp://" + host + ":1883", or "tcp://" + host when the host
//               already names a port as "host:port" (tests use their own)
//
// Threads: any (pure functions).
#pragma once

#include <string>

namespace pos {

// The broker's deployment values ([mqtt] of deploy.ini, or the compiled
// defaults).
struct MqttDeployment {
  std::string host;  // "name" or "name:port"
  std::string instance_id;
  std::string access_key_id;
  std::string access_key_secret;
  std::string group_id;
};

// The group id used when the deployment names none.
inline constexpr const char* kDefaultMqttGroupId = "PLS_BFEGIOPM_QPIEJKY_XTW";

// The values of this process's deployment (pos::GetDeployConfig()).
MqttDeployment MqttDeploymentFromConfig();

std::string MqttClientId(const std::string& groupId, const std::string& account);
std::string MqttPassword(const std::string& accessKeySecret, const std::string& clientId);
std::string MqttUserName(const std::string& accessKeyId, const std::string& instanceId);
std::string MqttServerUri(const std::string& host);

}  // namespace pos
