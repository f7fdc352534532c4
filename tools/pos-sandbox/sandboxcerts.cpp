// The sandbox CA and server certificate, made and checked with OpenSSL.
#include "sandboxcerts.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "tool/logging.h"

namespace sandbox {
namespace {

// Deleters for unique_ptr, so every early return in the functions below frees the OpenSSL objects.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// One day in seconds, used for validity periods and for the one-day expiry margin.
constexpr long kDay = 24L * 3600L;

// Returns nullptr when the file cannot be opened or holds no PEM certificate. Callers treat either
// case as "make a new one".
X509Ptr ReadCertificate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  X509Ptr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return cert;
}

PkeyPtr ReadKey(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  PkeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  return key;
}

// fclose runs even when the PEM write failed, and both must succeed for a true result.
bool WriteCertificate(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = PEM_write_X509(f, cert) == 1;
  return std::fclose(f) == 0 && ok;
}

bool WriteKey(const std::string& path, EVP_PKEY* key) {
  // With umask 077 a newly created key file is 0600 from the moment it exists. The chmod also
  // narrows a file that already existed, whose mode fopen keeps.
  const mode_t old = umask(077);
  FILE* f = std::fopen(path.c_str(), "wb");
  umask(old);
  if (f == nullptr) return false;
  chmod(path.c_str(), 0600);
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

// The context names both issuer and subject so that "hash" and "keyid:always" can be computed from
// their public keys. The subject's key must therefore be set before this is called.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `commonName`, valid from an hour ago for
// `days`, issued by `issuer` (nullptr: self-issued). Not yet signed.
X509Ptr NewCertificate(EVP_PKEY* key, const char* commonName, long days, X509* issuer) {
  // X509_set_version(2) below selects X.509 v3, which the extensions require.
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  X509* x = cert.get();
  // A serial from the clock, so a reissued certificate never repeats one.
  if (X509_set_version(x, 2) != 1 ||
      ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::time(nullptr))) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(x), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(x), days * kDay) == nullptr ||
      X509_set_pubkey(x, key) != 1)
    return nullptr;
  X509_NAME* name = X509_get_subject_name(x);
  const auto* org = reinterpret_cast<const unsigned char*>("pos-sandbox");
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, org, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                 0) != 1)
    return nullptr;
  // With no issuer the certificate is self-issued: its own subject becomes the issuer name, and it
  // gets no authority key identifier.
  X509* signer = issuer != nullptr ? issuer : x;
  if (X509_set_issuer_name(x, X509_get_subject_name(signer)) != 1) return nullptr;
  if (!AddExtension(x, signer, NID_subject_key_identifier, "hash")) return nullptr;
  if (issuer != nullptr && !AddExtension(x, signer, NID_authority_key_identifier, "keyid:always"))
    return nullptr;
  return cert;
}

// The CA gets a fresh P-256 key and 3650 days of validity. It is signed with its own key after the
// CA:TRUE and keyCertSign extensions are added, because extensions added after signing would break
// the signature.
bool MakeCa(const std::string& certPath, const std::string& keyPath) {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return false;
  X509Ptr ca = NewCertificate(key.get(), "pos-sandbox CA", 3650, nullptr);
  if (!ca || !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      X509_sign(ca.get(), key.get(), EVP_sha256()) == 0)
    return false;
  return WriteKey(keyPath, key.get()) && WriteCertificate(certPath, ca.get());
}

// The common name and the subjectAltName both carry the ip, so a client that matches the
// certificate against an IP literal accepts it. It is valid for 730 days and signed with the CA's
// private key.
bool MakeServerCertificate(X509* ca, EVP_PKEY* caKey, const std::string& ip,
                           const std::string& certPath, const std::string& keyPath) {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return false;
  X509Ptr cert = NewCertificate(key.get(), ip.c_str(), 730, ca);
  const std::string san = "IP:" + ip;
  if (!cert || !AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), ca, NID_subject_alt_name, san.c_str()) ||
      X509_sign(cert.get(), caKey, EVP_sha256()) == 0)
    return false;
  return WriteKey(keyPath, key.get()) && WriteCertificate(certPath, cert.get());
}

// True when the server certificate at `certPath` with its key at `keyPath`
// can still be used for `ip` under `ca`.
bool ServerCertificateUsable(X509* ca, const std::string& ip, const std::string& certPath,
                             const std::string& keyPath) {
  // Each check below must pass for reuse. Failure comes from a missing or unreadable file, a key
  // that does not belong to the certificate, a signature not from this CA, another IP, or expiry
  // within one day.
  X509Ptr cert = ReadCertificate(certPath);
  PkeyPtr key = ReadKey(keyPath);
  if (!cert || !key) return false;
  if (X509_check_private_key(cert.get(), key.get()) != 1) return false;
  EVP_PKEY* caKey = X509_get0_pubkey(ca);
  if (caKey == nullptr || X509_verify(cert.get(), caKey) != 1) return false;
  if (X509_check_ip_asc(cert.get(), ip.c_str(), 0) != 1) return false;
  // The certificate must still be valid one day from now, so one that expires overnight is
  // replaced at this start.
  std::time_t tomorrow = std::time(nullptr) + kDay;
  return X509_cmp_time(X509_get0_notAfter(cert.get()), &tomorrow) > 0;
}

}  // namespace

bool EnsureCertificates(const std::string& dir, const std::string& ip, CertificateFiles* out) {
  const std::string tls = dir + "/tls";
  // Errors from mkdir are ignored, including an existing directory. A real failure shows up when
  // the files are written.
  mkdir(dir.c_str(), 0755);
  mkdir(tls.c_str(), 0755);
  const std::string caFile = tls + "/ca.pem";
  const std::string caKeyFile = tls + "/ca.key";
  const CertificateFiles files{caFile, tls + "/server.pem", tls + "/server.key"};

  X509Ptr ca = ReadCertificate(caFile);
  PkeyPtr caKey = ReadKey(caKeyFile);
  // A CA whose key does not match is replaced as well. The old server certificate then fails
  // X509_verify against the new CA and is reissued below.
  if (!ca || !caKey || X509_check_private_key(ca.get(), caKey.get()) != 1) {
    POS_LOG("making a new certificate authority in " << tls);
    if (!MakeCa(caFile, caKeyFile)) {
      POS_LOG("could not make the certificate authority in " << tls);
      return false;
    }
    // The CA is read back from disk so that the server certificate is signed with exactly what was
    // written.
    ca = ReadCertificate(caFile);
    caKey = ReadKey(caKeyFile);
    if (!ca || !caKey) {
      POS_LOG("could not read back the certificate authority in " << tls);
      return false;
    }
  }
  if (!ServerCertificateUsable(ca.get(), ip, files.cert_file, files.key_file)) {
    POS_LOG("issuing a server certificate for " << ip);
    if (!MakeServerCertificate(ca.get(), caKey.get(), ip, files.cert_file, files.key_file)) {
      POS_LOG("could not issue the server certificate for " << ip);
      return false;
    }
  }
  *out = files;
  return true;
}

}  // namespace sandbox
