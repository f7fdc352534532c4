// The broker account a shop's program logs in with (the broker's
// "Signature" mode), computed on the platform's side so the demo broker's
// password file can hold it:
//
//   client id  group id + "@@@" + account name
//   user name  "Signature|" + access key id + "|" + instance id
//   password   Base64 (with padding, one line) of HMAC-SHA1 keyed with the
//              access key secret over the client id: 28 characters
//
// Threads: any (pure functions).
#pragma once

#include <string>

namespace sandbox {

std::string BrokerClientId(const std::string& groupId, const std::string& account);
std::string BrokerUserName(const std::string& accessKeyId, const std::string& instanceId);
// "" when OpenSSL fails.
std::string BrokerPassword(const std::string& accessKeySecret, const std::string& clientId);

}  // namespace sandbox
