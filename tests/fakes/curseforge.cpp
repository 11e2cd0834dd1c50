/*
 * Answers mod API requests from in-memory tables. A TLS front takes the connections for both hosts
 * and passes them to server_, where dispatch gets the requests that no handler of their own
 * claims. It checks the headers, splits the path and builds the answer under lock_, so a test may
 * add records while requests run. add_file feeds two places: the server, which holds the bytes,
 * and files_, which holds the record that listings and lookups return.
 */
#include "fakes/curseforge.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"

namespace cv::test {
namespace {

// Starts at 1 to step over the leading slash: "/v1/mods/12" gives "v1", "mods", "12". A trailing
// slash adds an empty last segment, so "/v1/mods/" has three.
std::vector<std::string> segments_of(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t at = 1;
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return segments;
}

// The whole text must be digits that fit 64 bits; "", "12a", "-1" and an overflow all give 0.
std::uint64_t number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// An unknown code gives "?" and not "", because the file listing takes an empty name as no filter.
// With "?" it keeps just the files that list that very text.
std::string loader_name(const std::string& code) {
  if (code == "1") return "Forge";
  if (code == "4") return "Fabric";
  if (code == "5") return "Quilt";
  if (code == "6") return "NeoForge";
  return "?";
}

void send_json(httplib::Response& response, const json& value) {
  response.status = 200;
  response.set_content(value.dump(), "application/json");
}

// The id is split at the thousands without padding: 4567890 gives "/files/4567/890/..." and
// 4567008 gives "/files/4567/8/...". add_file and file_url both build on this, so the served path
// and the advertised one agree.
std::string file_path(const CurseForgeFile& file) {
  return "/files/" + std::to_string(file.id / 1000) + "/" + std::to_string(file.id % 1000) + "/" +
         file.file_name;
}

}  // namespace

// server_ is declared before front_, so its port is known by the time front_ is built with it.
CurseForgeFake::CurseForgeFake() : server_(FakeServer::Options{}), front_({kCurseForgeApiHost, kCurseForgeFileHost}, server_.port()) {
  server_.otherwise([this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  });
}

void CurseForgeFake::route() const {
  route_host(kCurseForgeApiHost, front_.port());
  route_host(kCurseForgeFileHost, front_.port());
}

std::string CurseForgeFake::file_url(const CurseForgeFile& file) {
  return std::string("https://") + kCurseForgeFileHost + file_path(file);
}

void CurseForgeFake::add_mod(json data) {
  std::lock_guard guard(lock_);
  mods_.push_back(std::move(data));
}

void CurseForgeFake::set_description(std::uint64_t mod, std::string html) {
  std::lock_guard guard(lock_);
  descriptions_[mod] = std::move(html);
}

json CurseForgeFake::add_file(std::uint64_t mod, const CurseForgeFile& file) {
  // Served first because the record takes its length and SHA-1 from the result. The bytes are
  // registered even when downloadable is false; the record then just has a null "downloadUrl".
  FakeFile served = server_.serve_file(file_path(file), file.content);
  json dependencies = json::array();
  for (auto id : file.required) dependencies.push_back({{"modId", id}, {"relationType", 3}});
  // The first hash is a fixed text that does not depend on the content. The real SHA-1 stands
  // second, under algo 1, so a client has to choose by "algo" and not by position.
  json record = {{"id", file.id},
                 {"modId", mod},
                 {"displayName", file.display_name},
                 {"fileName", file.file_name},
                 {"releaseType", file.release_type},
                 {"fileDate", file.date},
                 {"fileLength", served.size},
                 {"downloadUrl", file.downloadable ? json(file_url(file)) : json(nullptr)},
                 {"hashes", json::array({{{"value", "0123abcd"}, {"algo", 2}},
                                         {{"value", served.sha1}, {"algo", 1}}})},
                 {"gameVersions", file.game_versions},
                 {"dependencies", dependencies}};
  std::lock_guard guard(lock_);
  files_.emplace_back(mod, record);
  return record;
}

void CurseForgeFake::set_search_answer(json answer) {
  std::lock_guard guard(lock_);
  search_ = std::move(answer);
}

// False means the refusal is already written into the response and the caller must leave it as it
// is.
bool CurseForgeFake::key_and_order_pass(const httplib::Request& request,
                                        httplib::Response& response) const {
  if (!request.path.starts_with("/v1/")) return true;  // the file host takes no key
  if (request.get_header_value("x-api-key") != kCurseForgeTestKey) {
    response.status = 403;
    return false;
  }
  // The names as sent: the key must come before Accept.
  const std::string order = "," + request.get_header_value(kHeaderOrderHeader) + ",";
  // The commas put around the list make both searches match whole names: "accept-encoding" is not
  // taken for "accept", and a name at either end is still found. For ",x-api-key,accept," the
  // positions are 0 and 10, which passes.
  auto key_at = order.find(",x-api-key,");
  auto accept_at = order.find(",accept,");
  if (key_at == std::string::npos || accept_at == std::string::npos || accept_at < key_at ||
      request.get_header_value("Accept") != "application/json") {
    response.status = 400;
    response.set_content("headers out of order: " + order, "text/plain");
    return false;
  }
  return true;
}

void CurseForgeFake::answer(const std::string& path, int status, std::string body) {
  // The handler owns its copy of the body and is registered once for each method. It never enters
  // dispatch, which is why neither the key nor the header order matters for such a path.
  auto handler = [status, body = std::move(body)](const httplib::Request&,
                                                  httplib::Response& response) {
    response.status = status;
    response.set_content(body, "application/json");
  };
  server_.on("GET", path, handler);
  server_.on("POST", path, handler);
}

std::size_t CurseForgeFake::count(const std::string& method, const std::string& path) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests())
    if (r.method == method && r.path == path) ++n;
  return n;
}

void CurseForgeFake::dispatch(const httplib::Request& request, httplib::Response& response) {
  // Set up front so that each bare return below answers 404; the other outcomes overwrite it.
  response.status = 404;
  if (!key_and_order_pass(request, response)) return;
  const auto segments = segments_of(request.path);
  // Held until the answer is built, since mod_of returns a pointer into mods_ that a concurrent
  // add_mod could invalidate by growing the vector.
  std::lock_guard guard(lock_);
  if (segments.size() < 2 || segments[0] != "v1" || segments[1] != "mods") return;
  auto mod_of = [&](std::uint64_t id) -> const json* {
    for (const auto& mod : mods_)
      if (mod.value("id", std::uint64_t{0}) == id) return &mod;
    return nullptr;
  };
  if (request.method == "POST") {
    // With exceptions off, a malformed body parses to a discarded value, which is not an object
    // and so ends in the 400 below.
    json body = json::parse(request.body, nullptr, false);
    const bool files = segments.size() == 3 && segments[2] == "files";
    const char* list = files ? "fileIds" : "modIds";
    // is_object is tested before value(), which throws on anything but an object. A missing list
    // reads as null, fails is_array and gives 400 too.
    if (segments.size() > 3 || (segments.size() == 3 && !files) || !body.is_object() ||
        !body.value(list, json()).is_array()) {
      response.status = 400;
      return;
    }
    json data = json::array();
    for (const auto& id : body[list]) {
      // Ids that are not unsigned numbers are skipped, and unknown ones add nothing, so the answer
      // can be shorter than the request. It follows the order of the ids sent, and a repeated id
      // repeats its record.
      if (!id.is_number_unsigned()) continue;
      if (!files) {
        if (const json* mod = mod_of(id)) data.push_back(*mod);
        continue;
      }
      for (const auto& [mod, file] : files_)
        if (file["id"] == id) data.push_back(file);
    }
    return send_json(response, {{"data", data}});
  }
  // Tested before the segment is read as an id, since "search" would become 0 there. The stored
  // answer is sent whatever the query says.
  if (segments.size() == 3 && segments[2] == "search") return send_json(response, search_);
  if (segments.size() < 3) return;
  const std::uint64_t id = number(segments[2]);
  const json* mod = mod_of(id);
  if (!mod) return;
  if (segments.size() == 3) return send_json(response, {{"data", *mod}});
  if (segments.size() == 4 && segments[3] == "description") {
    // A mod without a description answers an empty string, while an unknown mod has already left
    // with 404.
    auto found = descriptions_.find(id);
    return send_json(response, {{"data", found == descriptions_.end() ? "" : found->second}});
  }
  if (segments[3] != "files" || segments.size() > 5) return;
  if (segments.size() == 5) {
    // The owner must match as well: a file asked for under another mod's id answers 404.
    for (const auto& [owner, file] : files_)
      if (owner == id && file["id"] == number(segments[4]))
        return send_json(response, {{"data", file}});
    return;
  }
  const std::string game = request.get_param_value("gameVersion");
  const std::string loader =
      request.has_param("modLoaderType") ? loader_name(request.get_param_value("modLoaderType")) : "";
  // Without pageSize up to 50 files are listed; one that does not parse becomes 0 and gives an
  // empty list.
  std::size_t page = request.has_param("pageSize") ? number(request.get_param_value("pageSize")) : 50;
  json data = json::array();
  for (const auto& [owner, file] : files_) {
    if (owner != id || data.size() >= page) continue;
    const auto& versions = file["gameVersions"];
    auto holds = [&](const std::string& name) {
      return std::ranges::find(versions, json(name)) != versions.end();
    };
    // Game versions and loader names share one list, so both filters search it and both must
    // match: gameVersion "1.20.1" with modLoaderType "4" keeps a file that lists "1.20.1" and
    // "Fabric".
    if ((game.empty() || holds(game)) && (loader.empty() || holds(loader))) data.push_back(file);
  }
  // Both counts are those of the files sent: three matches with a pageSize of 2 report 2.
  send_json(response, {{"data", data},
                       {"pagination", {{"index", 0}, {"pageSize", page}, {"resultCount", data.size()},
                                       {"totalCount", data.size()}}}});
}

}  // namespace cv::test
