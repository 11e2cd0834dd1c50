#pragma once
// The roots every TLS transfer of the process trusts: libcurl's default CA
// bundle (or, where it does not load, every root in its CA folder) plus the
// routing table's extra CA, read into one OpenSSL store that every
// connection shares; a handshake reads no root of its own. Reading the system bundle for each new
// connection costs more than a small file's transfer, and parallel readers
// queue on a lock inside OpenSSL. The bundle is read at the first TLS
// handshake that needs it, not with the first request: most of the start's
// requests are plain or never reach a server, and the read is the largest
// cost of the first one. current_trust takes the slot's lock only to look up
// or replace the roots; the first handshakes wait for one read.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

namespace cv::net {

// One set of roots, read on first use; opaque.
struct Roots;

struct Trust {
  std::shared_ptr<Roots> roots;  // never null; kept while a transfer may use it
  std::uint64_t generation = 0;  // changes whenever the trusted roots change
};

// The roots for this extra CA, new when it differs from the last one. Reads
// no file.
Trust current_trust(const std::string& extra_ca_file);

// Where the roots are read from besides the extra CA: by default libcurl's
// build's CA bundle and CA folder.
struct CaLocations {
  std::string file, folder;
};

// For tests: the next handshake reads its roots from these. Answers the
// previous ones.
CaLocations set_default_ca_locations(CaLocations locations);

// For CURLOPT_SSL_CTX_FUNCTION, with the Trust's roots as CURLOPT_SSL_CTX_DATA:
// reads the roots if no handshake has yet, then the connection's context
// verifies its peer against the shared store (and keeps a reference to it).
CURLcode use_trust_store(CURL* easy, void* ssl_ctx, void* roots);

}  // namespace cv::net
