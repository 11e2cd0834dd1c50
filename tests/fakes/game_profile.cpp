/*
 * Plays the player profile service and its texture host on one HTTPS fake, with a single profile
 * document held in memory. The profile handlers check the token first, then any refusal a test has
 * set, then the shape of the request; those that change the profile answer with the whole updated
 * document. lock_ guards the profile, the refusals and the upload counter. profile() and refused()
 * take it themselves, so handlers call them before locking it.
 */
#include "fakes/game_profile.hpp"

#include "fakes/player_keys.hpp"

namespace cv::test {
namespace {

constexpr const char* kProfile = "/minecraft/profile";

void answer_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void bad_request(httplib::Response& res, const std::string& why) {
  answer_json(res, 400, nlohmann::json{{"errorMessage", "unexpected request: " + why}}.dump());
}

// Makes the item with active_id ACTIVE and the others INACTIVE. An item without an id counts as
// having an empty one, so passing "" switches off every item that has an id.
void set_states(nlohmann::json& list, const std::string& active_id) {
  for (auto& item : list) item["state"] = item.value("id", "") == active_id ? "ACTIVE" : "INACTIVE";
}

// The variant and picture of a skin upload in exactly the layout the service
// takes. The server library hands multipart bodies over as parts, so the
// parts are checked one by one and the length against the layout's bytes.
std::optional<std::pair<std::string, std::string>> parse_upload(const httplib::Request& r,
                                                                const std::string& boundary) {
  // The count of two also rejects a repeated part, because r.files can hold several under one
  // name.
  if (r.files.size() != 2 || !r.has_file("variant") || !r.has_file("file")) return std::nullopt;
  auto variant = r.get_file_value("variant");
  auto file = r.get_file_value("file");
  // A plain form field has neither a file name nor a content type.
  if (!variant.filename.empty() || !variant.content_type.empty()) return std::nullopt;
  if (variant.content != "classic" && variant.content != "slim") return std::nullopt;
  if (file.filename != "skin.png" || file.content_type != "image/png") return std::nullopt;
  // Only the length of this rebuilt body is compared, which still catches an extra part header or
  // bare line feeds. The fixed text is 161 bytes and the boundary appears three times: with a
  // boundary of 10, "slim" and a 100-byte picture, Content-Length must be 161 + 30 + 4 + 100 =
  // 295.
  std::string layout = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\n" +
                       variant.content + "\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; "
                       "filename=\"skin.png\"\r\nContent-Type: image/png\r\n\r\n" +
                       file.content + "\r\n--" + boundary + "--\r\n";
  if (r.get_header_value("Content-Length") != std::to_string(layout.size())) return std::nullopt;
  return std::pair{variant.content, file.content};
}

}  // namespace

GameProfileService::GameProfileService()
    : server_(FakeServer::Options{.tls = true,
                                  .hosts = {"api.minecraftservices.com", "textures.minecraft.net"}}) {
  profile_ = {{"id", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
              {"name", "Steve"},
              {"skins", nlohmann::json::array()},
              {"capes", nlohmann::json::array()}};
  server_.on("GET", kProfile, [this](const httplib::Request& r, httplib::Response& res) {
    // A wrong token gives 401 even when a refusal is set for this request.
    if (!authorised(r, res) || refused("GET /minecraft/profile", res)) return;
    answer_json(res, 200, profile().dump());
  });
  server_.on("POST", "/minecraft/profile/skins",
             [this](const httplib::Request& r, httplib::Response& res) { upload(r, res); });
  server_.on("DELETE", "/minecraft/profile/skins/active",
             [this](const httplib::Request& r, httplib::Response& res) {
               if (!authorised(r, res) || refused("DELETE /minecraft/profile/skins/active", res))
                 return;
               if (!r.body.empty()) return bad_request(res, "a body");
               std::lock_guard held(lock_);
               // The skins stay in the list as INACTIVE; none is removed.
               set_states(profile_["skins"], "");
               answer_json(res, 200, profile_.dump());
             });
  server_.on("PUT", "/minecraft/profile/capes/active",
             [this](const httplib::Request& r, httplib::Response& res) { wear_cape(r, res); });
  server_.on("DELETE", "/minecraft/profile/capes/active",
             [this](const httplib::Request& r, httplib::Response& res) {
               if (!authorised(r, res) || refused("DELETE /minecraft/profile/capes/active", res))
                 return;
               if (!r.body.empty()) return bad_request(res, "a body");
               std::lock_guard held(lock_);
               set_states(profile_["capes"], "");
               answer_json(res, 200, profile_.dump());
             });
  // The token is read through a function, so one that a test sets later counts from the next
  // request on.
  serve_certificates(server_, [this] { return token; },
                     [this](httplib::Response& res) { return refused("POST /player/certificates", res); });
}

void GameProfileService::set_profile(nlohmann::json profile) {
  std::lock_guard held(lock_);
  profile_ = std::move(profile);
}

nlohmann::json GameProfileService::profile() const {
  std::lock_guard held(lock_);
  return profile_;
}

std::string GameProfileService::add_texture(const std::string& name, std::string bytes,
                                            int status) {
  server_.on("GET", "/texture/" + name,
             [bytes = std::move(bytes), status](const httplib::Request&, httplib::Response& res) {
               res.status = status;
               res.set_content(bytes, status == 200 ? "image/png" : "text/html");
             });
  return "http://textures.minecraft.net/texture/" + name;
}

// The key must equal the text a handler passes to refused(), such as "PUT
// /minecraft/profile/capes/active"; any other key has no effect. A refusal is not used up: it
// answers each such request until another replaces it.
void GameProfileService::refuse(const std::string& method_path, ProfileAnswer answer) {
  std::lock_guard held(lock_);
  refusals_[method_path] = std::move(answer);
}

bool GameProfileService::authorised(const httplib::Request& r, httplib::Response& res) const {
  if (r.get_header_value("Authorization") == "Bearer " + token) return true;
  answer_json(res, 401, "");
  return false;
}

bool GameProfileService::refused(const std::string& key, httplib::Response& res) const {
  std::lock_guard held(lock_);
  auto it = refusals_.find(key);
  if (it == refusals_.end()) return false;
  answer_json(res, it->second.status, it->second.body);
  return true;
}

void GameProfileService::upload(const httplib::Request& r, httplib::Response& res) {
  if (!authorised(r, res) || refused("POST /minecraft/profile/skins", res)) return;
  const std::string type = r.get_header_value("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  if (!type.starts_with(prefix)) return bad_request(res, "content type " + type);
  // Everything after "boundary=" is taken as the boundary, so quotes or further parameters there
  // would break the length check.
  auto parts = parse_upload(r, type.substr(prefix.size()));
  if (!parts) return bad_request(res, "multipart layout");
  std::string name;
  {
    // The number is drawn under the lock so that parallel uploads get different names. The lock is
    // then released while the texture is registered.
    std::lock_guard held(lock_);
    name = "uploaded" + std::to_string(++uploads_);
  }
  // The picture is served before the profile names it, so a client that reads the new URL can
  // fetch it at once.
  std::string url = add_texture(name, parts->second);
  std::string variant = parts->first == "slim" ? "SLIM" : "CLASSIC";
  std::lock_guard held(lock_);
  // The old skins are switched off before the new one is added, which leaves the upload as the
  // only ACTIVE skin.
  set_states(profile_["skins"], "");
  profile_["skins"].push_back(
      {{"id", name}, {"state", "ACTIVE"}, {"url", url}, {"variant", variant}});
  answer_json(res, 200, profile_.dump());
}

void GameProfileService::wear_cape(const httplib::Request& r, httplib::Response& res) {
  if (!authorised(r, res) || refused("PUT /minecraft/profile/capes/active", res)) return;
  if (r.get_header_value("Content-Type") != "application/json")
    return bad_request(res, "content type");
  // With exceptions off, bad JSON comes back as a discarded value, which the next check turns into
  // a 400.
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  // Comparing with dump() accepts only the compact form: {"capeId":"x"} passes, while the same
  // with a space after the colon is refused.
  if (body.is_discarded() || !body.is_object() || body.size() != 1 ||
      !body.contains("capeId") || !body["capeId"].is_string() || r.body != body.dump())
    return bad_request(res, "body " + r.body);
  std::string id = body["capeId"];
  // Held over both the ownership check and the change, so set_profile() cannot swap the capes in
  // between. An unknown id leaves the active cape as it was.
  std::lock_guard held(lock_);
  bool known = false;
  for (const auto& cape : profile_["capes"]) known = known || cape.value("id", "") == id;
  if (!known) return answer_json(res, 400, R"({"errorMessage":"That cape isn't yours."})");
  set_states(profile_["capes"], id);
  answer_json(res, 200, profile_.dump());
}

}  // namespace cv::test
