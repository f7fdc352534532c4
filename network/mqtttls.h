// TLS for the push connection ("ssl://" broker URIs).
//
// The broker's certificate is always verified: its chain must lead to a
// trusted CA, and it must name the host connected to (a DNS name, or an IP
// address in its subjectAltName). Trusted are the system CA store and,
// when the deployment names one, an extra CA file ([mqtt] ca_file).
//
// The MQTT library takes one CA file, or none for OpenSSL's default
// locations (the system store), but not the default locations plus a file.
// So with an extra CA the two are joined into one file of
// the program directory, mqtt-trust.pem (0600): the system bundle
// ($SSL_CERT_FILE, or OpenSSL's default cert.pem, on Debian
// /etc/ssl/certs/ca-certificates.crt) followed by the extra CA file. It is
// written afresh for every push client and replaced whole (a new file renamed
// over the old), so a client reading it never sees half a file and an update
// of the system store is taken up at the next login.
//
// When the extra CA file cannot be read, or the joined file cannot be
// written, the connection trusts the extra CA file alone: its attempts then
// fail (and are logged and retried) rather than trust less strictly.
//
// Threads: any; MqttTlsOptions writes the file, so one push client at a time
// (the UI thread constructs them).
#pragma once

#include <string>

namespace pos {

// The TLS settings of the push connection; the connection thread turns
// them into the library's options (MQTTClient_SSLOptions).
struct MqttTls {
  bool verifyChain = true;  // the chain must end at a trusted CA
  bool verifyHost = true;   // and the certificate must name the host
  std::string trustStore;   // the CA file to trust; empty: the system store
};

// Verification on, the trust described above.
MqttTls MqttTlsOptions(const std::string& caFile);

// The system CA bundle OpenSSL reads by default.
std::string SystemCaBundlePath();

// Writes the system bundle followed by `caFile` into `path`; the path to
// trust (`path`, or `caFile` itself when that failed).
std::string WriteMqttTrustFile(const std::string& caFile, const std::string& path);

}  // namespace pos
