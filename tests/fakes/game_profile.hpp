#pragma once
// A fake of the game services' profile, skins, capes and player certificates
// (fakes/player_keys) over HTTPS at their real names, with the skin pictures
// on the texture host. It keeps one
// profile that the changes alter, checks the bearer token and the exact
// request bodies (400 with an errorMessage when they differ), and can answer
// any endpoint with a set refusal instead.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"

namespace cv::test {

struct ProfileAnswer {
  int status = 200;
  std::string body;
};

class GameProfileService {
 public:
  GameProfileService();
  void route() const { server_.route(); }

  std::string token = "game-token-1";  // the bearer the launcher must send

  // The profile as served: {"id","name","skins":[...],"capes":[...]}.
  void set_profile(nlohmann::json profile);
  nlohmann::json profile() const;
  // Serves bytes at https://textures.minecraft.net/texture/<name>; the
  // answer is its http:// address, as the service writes skin addresses.
  std::string add_texture(const std::string& name, std::string bytes, int status = 200);

  // Answered instead of doing the work, per "METHOD /path".
  void refuse(const std::string& method_path, ProfileAnswer answer);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::size_t count(const std::string& path) const { return server_.count(path); }

 private:
  bool authorised(const httplib::Request& r, httplib::Response& res) const;
  bool refused(const std::string& key, httplib::Response& res) const;
  void upload(const httplib::Request& r, httplib::Response& res);
  void wear_cape(const httplib::Request& r, httplib::Response& res);

  mutable std::mutex lock_;
  nlohmann::json profile_;
  std::map<std::string, ProfileAnswer> refusals_;
  int uploads_ = 0;
  // Last: stopped first, so no handler still running finds the state gone.
  FakeServer server_;
};

}  // namespace cv::test
