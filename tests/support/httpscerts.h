// A throw-away certificate authority and server certificate for the HTTPS
// test server, made with OpenSSL at fixture start (EC P-256 keys, SHA-256,
// valid from an hour ago for two days).
#pragma once

#include <string>

namespace pos::test {

struct TestCertificates {
  std::string ca_file;    // the CA certificate (PEM): what a client must trust
  std::string cert_file;  // the server certificate (PEM), subjectAltName IP:<ip>
  std::string key_file;   // the server's private key (PEM)
};

// Writes ca.pem, server.pem and server.key into `dir` for a server reached
// at the IP address `ip`. False on any OpenSSL failure.
bool MakeTestCertificates(const std::string& dir, const std::string& ip, TestCertificates* out);

}  // namespace pos::test
