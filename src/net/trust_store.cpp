#include "net/trust_store.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/replaceable.hpp"

namespace cv::net {
namespace {

struct StoreRelease {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StoreRef = std::unique_ptr<X509_STORE, StoreRelease>;

}  // namespace

struct Roots {
  Roots(std::string extra, CaLocations defaults)
      : extra(std::move(extra)), defaults(std::move(defaults)) {}
  const std::string extra;
  const CaLocations defaults;
  std::once_flag read;
  StoreRef store;  // null when none could be built
};

namespace {

struct Slot {
  std::mutex lock;
  std::shared_ptr<Roots> current;
  std::uint64_t generation = 0;
};

Slot& slot() {
  static Slot instance;
  return instance;
}

CaLocations curl_defaults() {
  CaLocations found;
  CURL* probe = curl_easy_init();
  if (!probe) return found;
  char* text = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &text) == CURLE_OK && text) found.file = text;
  text = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &text) == CURLE_OK && text) found.folder = text;
  curl_easy_cleanup(probe);
  return found;
}

Replaceable<CaLocations>& default_locations() {
  static Replaceable<CaLocations> slot(curl_defaults());
  return slot;
}

// The names OpenSSL's folder lookup reads: the subject's hash in eight hex
// digits, a dot and a number ("5ad8a5d6.0").
bool hashed_name(std::string_view name) {
  auto dot = name.find('.');
  auto hex = name.substr(0, dot);
  auto number = dot == name.npos ? std::string_view() : name.substr(dot + 1);
  return hex.size() == 8 && hex.find_first_not_of("0123456789abcdef") == hex.npos &&
         !number.empty() && number.find_first_not_of("0123456789") == number.npos;
}

// Every root of the folder, read now. Added as a lookup instead, a root would
// be read, and its extensions decoded, inside a handshake that needs it,
// while other handshakes use it.
void load_folder(X509_STORE* store, const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec))
    if (hashed_name(it->path().filename().native()))
      X509_STORE_load_file(store, it->path().c_str());
}

StoreRef build_store(const Roots& roots) {
  const CaLocations& defaults = roots.defaults;
  StoreRef store(X509_STORE_new());
  if (!store) return store;
  // A location that does not load adds nothing, so its certificates fail to
  // verify, as they would with curl's own loading. The folder holds the
  // bundle's roots where both are installed, so it is read only where the
  // bundle is missing.
  bool bundle = !defaults.file.empty() &&
                X509_STORE_load_file(store.get(), defaults.file.c_str()) == 1;
  if (!bundle && !defaults.folder.empty()) load_folder(store.get(), defaults.folder);
  if (!roots.extra.empty()) X509_STORE_load_file(store.get(), roots.extra.c_str());
  // The flags curl gives the store it builds itself.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // Each root's extensions (its key id among them) are otherwise decoded at
  // its first use in a handshake, and OpenSSL checks whether that was done
  // without a lock: done here, before the store is shared, concurrent
  // handshakes only read them.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509* root = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
      X509_check_purpose(root, -1, 0);
  // Load failures stay on this thread's error queue, where curl would read them later.
  ERR_clear_error();
  return store;
}

// Read under the roots' once flag: the first handshakes wait for one read
// instead of each reading the bundle.
X509_STORE* store_of(Roots& roots) {
  std::call_once(roots.read, [&roots] { roots.store = build_store(roots); });
  return roots.store.get();
}

}  // namespace

Trust current_trust(const std::string& extra_ca_file) {
  auto& s = slot();
  std::lock_guard guard(s.lock);
  if (!s.current || s.current->extra != extra_ca_file) {
    s.current = std::make_shared<Roots>(extra_ca_file, default_locations().get());
    ++s.generation;
  }
  return Trust{s.current, s.generation};
}

CaLocations set_default_ca_locations(CaLocations locations) {
  auto previous = default_locations().replace(std::move(locations));
  auto& s = slot();
  std::lock_guard guard(s.lock);
  s.current.reset();
  return previous;
}

CURLcode use_trust_store(CURL*, void* ssl_ctx, void* roots) {
  // Only an allocation fails to build a store.
  X509_STORE* store = store_of(*static_cast<Roots*>(roots));
  if (!store) return CURLE_OUT_OF_MEMORY;
  // As the verify store, not the context's own: curl sets its context's
  // store up after this call, and must not write to one all threads share.
  if (SSL_CTX_set1_verify_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store) != 1)
    return CURLE_OUT_OF_MEMORY;
  return CURLE_OK;
}

}  // namespace cv::net
