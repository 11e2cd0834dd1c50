#pragma once
// The roots every TLS transfer of the process trusts: libcurl's default CA
// file and folder plus the routing table's extra CA, read once into one
// OpenSSL store that every connection shares. Reading the system bundle for
// each new connection costs more than a small file's transfer, and parallel
// readers queue on a lock inside OpenSSL. current_trust takes the store's own
// lock for the lookup, and for the build on first use or when the extra CA
// changes; the callback takes none.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

typedef struct x509_store_st X509_STORE;

namespace cv::net {

struct StoreRelease {
  void operator()(X509_STORE* store) const;
};
using StoreRef = std::unique_ptr<X509_STORE, StoreRelease>;

struct Trust {
  StoreRef store;  // a reference of the caller's own; null when none could be built
  std::uint64_t generation = 0;  // changes whenever the trusted roots change
};

// The store for these roots, built when the extra CA differs from the last one.
Trust current_trust(const std::string& extra_ca_file);

// For CURLOPT_SSL_CTX_FUNCTION, with the store as CURLOPT_SSL_CTX_DATA: the
// connection's context verifies its peer against the shared store (and keeps
// a reference to it).
CURLcode use_trust_store(CURL* easy, void* ssl_ctx, void* store);

}  // namespace cv::net
