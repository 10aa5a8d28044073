#pragma once

// Certificates made by a test with OpenSSL at run time (no key is ever stored): a test
// authority, server certificates it signs (for 127.0.0.1, for another name, an expired
// one), and the authority written to a PEM file for a client to trust.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace testsupport {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct Identity {
  KeyPtr key;
  CertPtr cert;
};

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `commonName`. `issuer` null: self-signed authority. `subjectAltName`
// like "IP:127.0.0.1" or "DNS:other.example". Valid from notBefore to notAfter seconds
// from now (real time: the TLS library checks against the system clock).
inline Identity makeIdentity(const std::string& commonName, const Identity* issuer,
                             const std::string& subjectAltName, long notBefore = -3600,
                             long notAfter = 86400) {
  static long serial = 1;
  Identity identity;
  identity.key.reset(EVP_EC_gen("P-256"));
  identity.cert.reset(X509_new());
  X509* cert = identity.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_set_pubkey(cert, identity.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* issuerCert = issuer ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
  addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
  if (!issuer) {
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    addExtension(cert, issuerCert, NID_subject_alt_name, subjectAltName.c_str());
  }
  X509_sign(cert, issuer ? issuer->key.get() : identity.key.get(), EVP_sha256());
  return identity;
}

// Writes `cert` as PEM into a temporary file, removed with the object.
class PemFile {
 public:
  explicit PemFile(X509* cert) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallify-ca-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    path_ = pattern;
    FILE* file = std::fopen(path_.c_str(), "w");
    if (!file) throw std::runtime_error("fopen");
    PEM_write_X509(file, cert);
    std::fclose(file);
  }
  ~PemFile() { std::filesystem::remove(path_); }
  PemFile(const PemFile&) = delete;
  PemFile& operator=(const PemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A test authority, a server certificate it signed for this machine (127.0.0.1, ::1 and
// localhost), and the authority's PEM file for the client's trusted CA file.
struct LoopbackCertificates {
  Identity authority = makeIdentity("Tallify Test CA", nullptr, "");
  Identity server = makeIdentity("localhost", &authority, "IP:127.0.0.1,IP:::1,DNS:localhost");
  PemFile authorityFile{authority.cert.get()};
};

}  // namespace testsupport
