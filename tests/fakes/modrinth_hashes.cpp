#include "fakes/modrinth_hashes.hpp"

#include <openssl/evp.h>

#include "main/digest.hpp"

namespace cv::test {
namespace {

std::string sha512_hex(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha512(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

ModrinthHashes::ModrinthHashes()
    : server_(FakeServer::Options{.tls = true, .hosts = {"api.modrinth.com", "cdn.modrinth.com"}}) {
  server_.on("POST", "/v2/version_files", [this](const httplib::Request& r, httplib::Response& res) {
    std::lock_guard held(lock_);
    if (answer_) {
      res.status = answer_->first;
      res.set_content(answer_->second, "application/json");
      return;
    }
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || body.value("algorithm", "") != "sha1" ||
        !body.value("hashes", json()).is_array()) {
      res.status = 400;
      return;
    }
    json found = json::object();
    for (const auto& hash : body["hashes"]) {
      if (!hash.is_string()) continue;
      auto it = versions_.find(hash.get<std::string>());
      if (it != versions_.end()) found[it->first] = it->second;
    }
    res.set_content(found.dump(), "application/json");
  });
}

ModrinthHashes::Known ModrinthHashes::add_file(const std::string& name, const std::string& content) {
  auto served = server_.serve_file("/data/" + name, content);
  Known known{served.sha1, sha512_hex(content), "https://cdn.modrinth.com/data/" + name};
  set_version(known.sha1,
              {{"id", "v-" + name},
               {"files", json::array({{{"filename", name},
                                       {"hashes", {{"sha1", known.sha1}, {"sha512", known.sha512}}},
                                       {"url", known.url}}})}});
  return known;
}

void ModrinthHashes::set_version(const std::string& sha1, json version) {
  std::lock_guard held(lock_);
  versions_[sha1] = std::move(version);
}

void ModrinthHashes::answer_version_files(int status, std::string body) {
  std::lock_guard held(lock_);
  answer_ = {status, std::move(body)};
}

}  // namespace cv::test
