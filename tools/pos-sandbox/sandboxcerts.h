// The sandbox's own certificate authority and HTTPS server certificate.
//
// Made at the first start under DIR/tls/ and reused afterwards, so a client
// that trusts DIR/tls/ca.pem once keeps trusting the sandbox:
//
//   ca.pem, ca.key          the CA (EC P-256, valid ten years)
//   server.pem, server.key  the server certificate, subjectAltName IP:<ip>,
//                           signed by the CA, valid two years
//
// The server certificate is issued again (by the same CA) when it is missing,
// unreadable, not signed by the CA, does not name the address the sandbox
// listens on, or expires within a day. Private keys are written mode 0600.
#pragma once

#include <string>

namespace sandbox {

struct CertificateFiles {
  std::string ca_file;    // what a client must trust
  std::string cert_file;  // the server certificate
  std::string key_file;   // the server's private key
};

// Makes or reuses the files under `dir`/tls for a server reached at the IPv4
// or IPv6 literal `ip`. False (logged) on any failure.
bool EnsureCertificates(const std::string& dir, const std::string& ip, CertificateFiles* out);

}  // namespace sandbox
