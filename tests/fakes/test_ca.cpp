/*
 * Issues short-lived P-256 certificates from a self-signed root held in one object for the
 * process. The first call to either public function creates the root and its folder; each server
 * certificate is then signed with the root's key and written beside it as PEM files. Those files
 * vanish with the folder at exit, so callers must not keep paths beyond that.
 */
#include "fakes/test_ca.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

namespace cv::test {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The context names issuer and subject because the key identifiers are computed from them.
// X509_add_ext stores a copy, so the extension is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test CA: bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& common_name) {
  // Counts up across root and server certificates, so no two from one process share a serial
  // number.
  static std::atomic<long> serial{1000};
  Cert cert(X509_new());
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Starting an hour back tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return cert;
}

// A null key or certificate is skipped, which lets one function write either kind of file. The key
// is written without a passphrase.
void write_pem(const fs::path& path, EVP_PKEY* key, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test CA: cannot write " + path.string());
  if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (cert) PEM_write_X509(f, cert);
  std::fclose(f);
}

struct Authority {
  fs::path dir;
  fs::path ca_file;
  Key key;
  Cert cert;
  std::mutex lock;
  int issued = 0;

  Authority() {
    std::random_device rd;
    // Process id and a random number keep test programs running side by side out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("cv-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
    key.reset(EVP_EC_gen("P-256"));
    cert = new_cert(key.get(), "Corvane Test CA");
    // Issuer equals subject, which makes this a self-signed root.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Server certificates copy this identifier for their authority key identifier; without it,
    // "keyid:always" in make_server_cert would fail.
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names and extensions set above.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    ca_file = dir / "ca.pem";
    write_pem(ca_file, nullptr, cert.get());
  }
  ~Authority() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Authority& authority() {
  static Authority ca;
  return ca;
}

}  // namespace

const fs::path& test_ca_file() { return authority().ca_file; }

ServerCert make_server_cert(const std::vector<std::string>& hosts) {
  Authority& ca = authority();
  // Covers the issued counter, so that parallel calls get different file names.
  std::lock_guard guard(ca.lock);
  Key key(EVP_EC_gen("P-256"));
  Cert cert = new_cert(key.get(), hosts.empty() ? "127.0.0.1" : hosts.front());
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.cert.get()));
  std::string names = "IP:127.0.0.1,DNS:localhost";
  for (const auto& host : hosts) names += ",DNS:" + host;
  add_ext(cert.get(), ca.cert.get(), NID_subject_alt_name, names);
  add_ext(cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
  add_ext(cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always");
  X509_sign(cert.get(), ca.key.get(), EVP_sha256());
  int n = ++ca.issued;
  ServerCert out{ca.dir / ("server-" + std::to_string(n) + ".pem"),
                 ca.dir / ("server-" + std::to_string(n) + ".key")};
  write_pem(out.cert_file, nullptr, cert.get());
  write_pem(out.key_file, key.get(), nullptr);
  return out;
}

}  // namespace cv::test
