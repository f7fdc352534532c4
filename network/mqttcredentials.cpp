// The push broker's credentials: client id, signature password, user name
// and the server URI, with OpenSSL's HMAC and Base64.
#include "network/mqttcredentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>

#include "tool/deployconfig.h"

namespace pos {

// Copies the deployment's [mqtt] values. An empty group id falls back to kDefaultMqttGroupId, so
// the client id never starts with an empty group part.
MqttDeployment MqttDeploymentFromConfig() {
  const DeployConfig& config = GetDeployConfig();
  MqttDeployment d;
  d.host = config.mqtt_host;
  d.tls = config.mqtt_tls;
  d.ca_file = config.mqtt_ca_file;
  d.instance_id = config.mqtt_instance_id;
  d.access_key_id = config.mqtt_access_key_id;
  d.access_key_secret = config.mqtt_access_key_secret;
  d.group_id = config.mqtt_group_id.empty() ? kDefaultMqttGroupId : config.mqtt_group_id;
  return d;
}

std::string MqttClientId(const std::string& groupId, const std::string& account) {
  return groupId + "@@@" + account;
}

std::string MqttPassword(const std::string& accessKeySecret, const std::string& clientId) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  // HMAC-SHA1 is keyed by the secret and computed over the client id. SHA-1 gives 20 bytes, which
  // Base64 turns into 28 characters ending in one '='. If the HMAC fails, the password is empty.
  if (!HMAC(EVP_sha1(), accessKeySecret.data(), static_cast<int>(accessKeySecret.size()),
            reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), digest,
            &digestLength)) {
    return std::string();
  }
  // 4 output characters per 3 input bytes, plus the terminating zero.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  // EVP_EncodeBlock writes no line breaks and returns the length without the terminating zero.
  const int encodedLength = EVP_EncodeBlock(encoded, digest, static_cast<int>(digestLength));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(encodedLength));
}

std::string MqttUserName(const std::string& accessKeyId, const std::string& instanceId) {
  return "Signature|" + accessKeyId + "|" + instanceId;
}

std::string MqttServerUri(const std::string& host, bool tls) {
  std::string rest = host;
  const std::size_t sep = host.find("://");
  if (sep != std::string::npos) {
    std::string scheme;
    for (std::size_t i = 0; i < sep; ++i) {
      scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(host[i])));
    }
    if (scheme == "ssl" || scheme == "mqtts") {
      tls = true;
    } else if (scheme != "tcp" && scheme != "mqtt") {
      return std::string();
    }
    rest = host.substr(sep + 3);
  }
  // A colon after the last ']' (IPv6 literals are bracketed) names a port.
  const std::size_t bracket = rest.rfind(']');
  const std::size_t colon = rest.rfind(':');
  const bool hasPort =
      colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (hasPort) return (tls ? "ssl://" : "tcp://") + rest;
  return (tls ? "ssl://" : "tcp://") + rest + (tls ? ":8883" : ":1883");
}

// Checks only the prefix MqttServerUri writes, so a URI in any other form counts as plain TCP.
bool MqttUriUsesTls(const std::string& uri) { return uri.compare(0, 6, "ssl://") == 0; }

}  // namespace pos
