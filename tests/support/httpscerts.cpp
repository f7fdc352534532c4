// Test CA and server certificate made with the OpenSSL API.
#include "support/httpscerts.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace pos::test {
namespace {

// Deleters that let unique_ptr free OpenSSL keys and certificates on every early return.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// X509V3_set_ctx gives the extension both certificates, so "hash" and "keyid:always" can be
// computed from their keys. X509_add_ext appends a copy at the end (-1), and the local extension
// is freed either way.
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

// A certificate for `key` named `commonName`, signed by `issuerKey` as
// `issuer` (nullptr: self-signed).
X509Ptr MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                        EVP_PKEY* issuerKey) {
  // Version value 2 means X.509 v3. The validity is -3600 seconds to +172800 seconds from now.
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  X509* x = cert.get();
  if (X509_set_version(x, 2) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(x), serial) != 1 ||
      X509_gmtime_adj(X509_getm_notBefore(x), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(x), 2 * 24 * 3600) == nullptr ||
      X509_set_pubkey(x, key) != 1)
    return nullptr;
  X509_NAME* name = X509_get_subject_name(x);
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("pos tests"), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                 0) != 1)
    return nullptr;
  // For a self-signed certificate the signer is the certificate itself. Its issuer name is then
  // its own subject, and no authority key identifier is added.
  X509* signer = issuer != nullptr ? issuer : x;
  if (X509_set_issuer_name(x, X509_get_subject_name(signer)) != 1) return nullptr;
  if (!AddExtension(x, signer, NID_subject_key_identifier, "hash")) return nullptr;
  if (issuer != nullptr && !AddExtension(x, signer, NID_authority_key_identifier, "keyid:always"))
    return nullptr;
  return cert;
}

// Writes either the certificate or, when cert is null, the key, unencrypted. fclose's result is
// counted, so a failed flush also gives false.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                                  : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr,
                                                         nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool MakeTestCertificates(const std::string& dir, const std::string& ip, TestCertificates* out) {
  // Two separate P-256 keys: the CA's signs both certificates, and the server's is the only one
  // written to disk.
  PkeyPtr caKey(EVP_EC_gen("P-256"));
  PkeyPtr serverKey(EVP_EC_gen("P-256"));
  if (!caKey || !serverKey) return false;

  // The CA takes serial 1 and the server serial 2. Every extension is added before X509_sign,
  // since the signature covers them.
  X509Ptr ca = MakeCertificate(caKey.get(), "pos test CA", 1, nullptr, nullptr);
  if (!ca || !AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  X509Ptr server = MakeCertificate(serverKey.get(), ip.c_str(), 2, ca.get(), caKey.get());
  const std::string san = "IP:" + ip;
  if (!server ||
      !AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
      !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(server.get(), ca.get(), NID_subject_alt_name, san.c_str()) ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  // out is written only after all three files succeed. On failure it is left as it was, though
  // some files may already exist.
  TestCertificates files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  if (!WritePem(files.ca_file, ca.get(), nullptr) ||
      !WritePem(files.cert_file, server.get(), nullptr) ||
      !WritePem(files.key_file, nullptr, serverKey.get()))
    return false;
  *out = files;
  return true;
}

}  // namespace pos::test
