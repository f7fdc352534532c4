// The push broker's credentials and address, built from the deployment
// values and the logged-in account (the broker's "Signature" mode):
//
//   client id   group id + "@@@" + account name (no escaping, no length check)
//   password    Base64(HMAC-SHA1(access key secret, client id)), 28 characters
//   user name   "Signature|" + access key id + "|" + instance id
//   server URI  plain TCP: "tcp://" + host + ":1883"; TLS: "ssl://" + host +
//               ":8883". A port the host names ("host:port") is kept. The
//               host may carry the scheme itself: "ssl://" (or "mqtts://")
//               asks for TLS, "tcp://" (or "mqtt://") for plain TCP.
//
// TLS is used when the host's scheme or the deployment's tls switch asks for
// it; a "tcp://" host with the switch on still gets TLS, so a contradiction
// never falls back to plain text.
//
// Threads: any (pure functions).
#pragma once

#include <string>

namespace pos {

// The broker's deployment values ([mqtt] of deploy.ini, or the compiled
// defaults).
struct MqttDeployment {
  std::string host;  // "name", "name:port", optionally after "tcp://" or "ssl://"
  bool tls = false;  // TLS even for a host without "ssl://" (default port 8883)
  std::string ca_file;  // with TLS: a CA trusted besides the system store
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
// The URI the MQTT library connects to; "" for a scheme it is not given
// (websockets, anything else), which the library refuses.
std::string MqttServerUri(const std::string& host, bool tls = false);
// True for a URI from MqttServerUri that connects with TLS.
bool MqttUriUsesTls(const std::string& uri);

}  // namespace pos
