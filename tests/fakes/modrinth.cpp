/*
 * Plays the Modrinth API and its download host from tables in memory. add_version serves the file
 * bytes and stores the version as finished JSON; dispatch then answers API requests by searching
 * those stored documents. lock_ guards the tables: the setters and dispatch take it, while
 * answer_hashes, answer_updates, answer_projects and version_of_hash run inside dispatch and rely
 * on it being held. The order in which versions are added matters, since listings keep it and the
 * update route takes the first match.
 */
#include "fakes/modrinth.hpp"

#include <algorithm>

#include "fakes/zip_maker.hpp"
#include "base/digest.hpp"
#include "base/text.hpp"

namespace cv::test {
namespace {

// Splits before decoding, so an encoded slash stays inside its segment: "/v2/project/a%2Fb" gives
// "v2", "project" and "a/b". The scan starts at 1 to skip the leading slash, and a trailing slash
// adds an empty last segment, which changes the count that dispatch tests.
std::vector<std::string> split_path(std::string_view raw) {
  std::vector<std::string> segments;
  std::size_t at = 1;
  while (at <= raw.size()) {
    auto end = raw.find('/', at);
    if (end == std::string_view::npos) end = raw.size();
    segments.push_back(percent_decode(raw.substr(at, end - at)));
    at = end + 1;
  }
  return segments;
}

// A query parameter's value, form-decoded; nothing when absent.
std::optional<std::string> query_value(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    auto end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    auto eq = pair.find('=');
    // Without "=", eq is npos and substr takes the whole pair, so a bare name counts as present
    // with an empty value. The first matching pair wins.
    if (pair.substr(0, eq) == name) {
      std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
      // Plus signs are turned into spaces before percent decoding; the other way round, a "%2B"
      // would decode to a plus and then be lost as a space.
      std::ranges::replace(value, '+', ' ');
      return percent_decode(value);
    }
    at = end + 1;
  }
  return std::nullopt;
}

// The filter is the text of a JSON array such as ["fabric","quilt"], and one shared item is
// enough. An absent filter lets everything through, but one that doesn't parse as an array matches
// nothing, so the listing comes back empty instead of failing.
bool any_in(const json& have, const std::optional<std::string>& filter) {
  if (!filter) return true;
  json wanted = json::parse(*filter, nullptr, false);
  if (!wanted.is_array()) return false;
  for (const auto& item : have)
    if (std::ranges::find(wanted, item) != wanted.end()) return true;
  return false;
}

// Takes a list that is already parsed and has no "absent" case: an empty wanted list matches
// nothing.
bool overlaps(const json& have, const json& wanted) {
  for (const auto& item : have)
    if (std::ranges::find(wanted, item) != wanted.end()) return true;
  return false;
}

// An empty array passes. The null that callers use for a missing member does not, which is how a
// missing member ends in a 400.
bool string_array(const json& value) {
  return value.is_array() && std::ranges::all_of(value, [](const json& v) { return v.is_string(); });
}

void send_json(httplib::Response& response, const json& value) {
  response.set_content(value.dump(), "application/json");
}

}  // namespace

ModrinthFake::ModrinthFake()
    : server_(FakeServer::Options{.tls = true, .hosts = {kModrinthApiHost, kModrinthCdnHost}}) {
  // The handler keeps this, so the fake must stay at the same address for as long as its server
  // can run.
  server_.otherwise(
      [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
      });
}

void ModrinthFake::add_project(const CatalogueProject& project) {
  std::lock_guard guard(lock_);
  projects_.push_back(project);
}

// Holds the project and version ids, so versions may reuse a file name without colliding.
// downloads() counts by the "/data/" prefix used here.
std::string ModrinthFake::file_path(const CatalogueVersion& version, const CatalogueFile& file) {
  return "/data/" + version.project_id + "/versions/" + version.id + "/" + file.filename;
}

json ModrinthFake::add_version(const CatalogueVersion& version) {
  json files = json::array();
  for (const auto& file : version.files) {
    // The size and SHA-1 come from the bytes actually served, so the document matches the download
    // without the test having to state them.
    FakeFile served = server_.serve_file(file_path(version, file), file.content);
    files.push_back({{"url", std::string("https://") + kModrinthCdnHost + served.path},
                     {"filename", file.filename},
                     {"primary", file.primary},
                     {"size", served.size},
                     {"hashes", {{"sha1", served.sha1}, {"sha512", ""}}}});
  }
  // An absent id is written as an explicit null rather than left out, so each dependency has the
  // same four members.
  json dependencies = json::array();
  for (const auto& d : version.dependencies)
    dependencies.push_back({{"project_id", d.project_id ? json(*d.project_id) : json(nullptr)},
                            {"version_id", d.version_id ? json(*d.version_id) : json(nullptr)},
                            {"file_name", nullptr},
                            {"dependency_type", d.type}});
  json document = {{"id", version.id},
                   {"project_id", version.project_id},
                   {"version_number", version.version_number},
                   {"version_type", version.version_type},
                   {"date_published", version.date_published},
                   {"changelog", version.changelog},
                   {"game_versions", version.game_versions},
                   {"loaders", version.loaders},
                   {"files", files},
                   {"dependencies", dependencies}};
  // Locked only for the append. By then the files are already served, so a version that can be
  // looked up can also be downloaded.
  std::lock_guard guard(lock_);
  versions_.push_back(document);
  return document;
}

// Sets up a project with one version and one jar. needs holds project ids and goes into the
// catalogue's dependency list; depends holds mod ids and goes into the jar's own metadata, and
// nothing checks that the two agree. For example, id "AAA" and mod_id "alpha" give slug
// "AAA-slug", version "AAAv1" and file "alpha-1.0.0.jar".
json ModrinthFake::add_mod(const std::string& id, const std::string& mod_id,
                           const std::vector<std::string>& needs,
                           const std::vector<std::string>& depends) {
  add_project({.id = id, .slug = id + "-slug", .title = "Title of " + id,
               .icon_url = "https://cdn.modrinth.com/icons/" + id + ".png"});
  CatalogueVersion version{.id = id + "v1",
                           .project_id = id,
                           .version_number = "1.0.0",
                           .files = {{.filename = mod_id + "-1.0.0.jar",
                                      .content = fabric_jar(mod_id, depends)}}};
  for (const auto& project : needs) version.dependencies.push_back({.project_id = project});
  return add_version(version);
}

void ModrinthFake::set_hash_version(const std::string& sha1, json version) {
  std::lock_guard guard(lock_);
  hash_versions_[sha1] = std::move(version);
}

void ModrinthFake::answer_hashes(const httplib::Request& request, httplib::Response& response) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || body.value("algorithm", "") != "sha1" ||
      !body.value("hashes", json()).is_array()) {
    response.status = 400;
    return;
  }
  // The answer is an object keyed by hash. Unknown hashes and items that aren't strings are left
  // out, so it may hold fewer entries than were asked for, or be empty with status 200.
  json found = json::object();
  for (const auto& hash : body["hashes"]) {
    if (!hash.is_string()) continue;
    if (const json* version = version_of_hash(hash)) found[hash.get<std::string>()] = *version;
  }
  response.status = 200;
  send_json(response, found);
}

// A planted version wins over the stored ones. The pointer leads into hash_versions_ or versions_,
// and an append to versions_ may move its elements, so use it only while lock_ is still held.
const json* ModrinthFake::version_of_hash(const std::string& sha1) const {
  if (auto planted = hash_versions_.find(sha1); planted != hash_versions_.end())
    return &planted->second;
  // The search doesn't stop at a match, so when several versions carry the same file the one added
  // last is returned.
  const json* found = nullptr;
  for (const auto& version : versions_)
    for (const auto& file : version["files"])
      if (file["hashes"]["sha1"] == sha1) found = &version;
  return found;
}

json ModrinthFake::project_document(const CatalogueProject& project) const {
  json document = {{"id", project.id},
                   {"slug", project.slug},
                   {"title", project.title},
                   {"icon_url", project.icon_url},
                   {"project_type", project.project_type}};
  // Applied last, so extra can override the standard members as well as add new ones.
  document.update(project.extra);
  return document;
}

void ModrinthFake::set_search_answer(json answer) {
  std::lock_guard guard(lock_);
  search_ = std::move(answer);
}

void ModrinthFake::answer(const std::string& path, int status, std::string body,
                          std::string content_type) {
  // The handler owns its body and type and touches no table, so it needs no lock. It is registered
  // for both methods, as the API has GET and POST routes.
  auto handler = [status, body = std::move(body), content_type = std::move(content_type)](
                     const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, content_type.c_str());
  };
  server_.on("GET", path, handler);
  server_.on("POST", path, handler);
}

// Sends size bytes of spaces while holding only one 1 MiB block in memory. With chunked set, no
// length is announced and the client learns the size only by reading; otherwise the length is
// declared up front.
void ModrinthFake::answer_huge(const std::string& path, std::size_t size, bool chunked) {
  auto handler = [size, chunked](const httplib::Request&, httplib::Response& response) {
    auto block = std::make_shared<std::string>(1 << 20, ' ');
    if (chunked) {
      // Progress sits behind a shared pointer because the provider may be copied, and its copies
      // must count together. It is created per request, so each download starts from zero.
      auto sent = std::make_shared<std::size_t>(0);
      response.set_chunked_content_provider(
          "application/json", [block, sent, size](std::size_t, httplib::DataSink& sink) {
            // The end is signalled on the call after the last block: 2.5 MiB goes out as 1, 1 and
            // 0.5 MiB, and the fourth call finishes.
            if (*sent >= size) {
              sink.done();
              return true;
            }
            std::size_t n = std::min(block->size(), size - *sent);
            *sent += n;
            return sink.write(block->data(), n);
          });
    } else {
      // With a declared length the library tracks the offset itself and stops at size, so no
      // counter or done() is needed. The min keeps the last block from running past the end.
      response.set_content_provider(
          size, "application/json",
          [block, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return sink.write(block->data(), std::min(block->size(), size - offset));
          });
    }
  };
  server_.on("GET", path, handler);
  server_.on("POST", path, handler);
}

// Counts requests, whatever status they were answered with.
std::size_t ModrinthFake::downloads() const {
  std::size_t n = 0;
  for (const auto& r : server_.requests())
    if (r.path.starts_with("/data/")) ++n;
  return n;
}

std::size_t ModrinthFake::count(const std::string& method, const std::string& path) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests())
    if (r.method == method && r.path == path) ++n;
  return n;
}

void ModrinthFake::dispatch(const httplib::Request& request, httplib::Response& response) {
  // Taken from target, which is still percent-encoded, because split_path has to see the real
  // slashes.
  const std::string raw = request.target.substr(0, request.target.find('?'));
  const auto segments = split_path(raw);
  std::lock_guard guard(lock_);
  // The default for every route below; a branch that finds something sets 200, and one that
  // doesn't can simply return.
  response.status = 404;
  if (auto failing = failing_calls_.find(request.path); failing != failing_calls_.end()) {
    // Only paths given to fail_call are counted. With nth 2 and status 500 the first call is
    // answered normally, the second gets 500 with an empty object, and the third is normal again.
    if (++calls_[request.path] == failing->second.first) {
      response.status = failing->second.second;
      return send_json(response, json::object());
    }
  }
  // The POST routes have to come before the check below, which turns away everything but GET.
  if (request.method == "POST" && raw == "/v2/version_files") return answer_hashes(request, response);
  if (request.method == "POST" && raw == "/v2/version_files/update")
    return answer_updates(request, response);
  if (segments.size() < 2 || segments[0] != "v2" || request.method != "GET") return;
  if (segments.size() == 2 && segments[1] == "projects") return answer_projects(request, response);
  if (segments.size() == 3 && segments[1] == "version_file") {
    if (const json* version = version_of_hash(segments[2])) {
      response.status = 200;
      send_json(response, *version);
    }
    return;
  }
  if (segments.size() == 2 && segments[1] == "search") {
    response.status = 200;
    // The query is ignored: each search gets the answer set by the test.
    return send_json(response, search_);
  }
  if (segments[1] == "version" && segments.size() == 3) {
    for (const auto& version : versions_)
      if (version["id"] == segments[2]) {
        response.status = 200;
        return send_json(response, version);
      }
    return;
  }
  if (segments[1] != "project" || segments.size() < 3 || segments.size() > 4) return;
  // A slug works as well as an id, but the lookups below use project->id, so members must be
  // stored under the id.
  auto project = std::ranges::find_if(projects_, [&](const CatalogueProject& p) {
    return p.id == segments[2] || p.slug == segments[2];
  });
  if (project == projects_.end()) return;
  if (segments.size() == 3) {
    response.status = 200;
    return send_json(response, project_document(*project));
  }
  if (segments[3] == "members") {
    auto members = members_.find(project->id);
    response.status = 200;
    // A project with no members set gets an empty array and 200, not a 404.
    return send_json(response, members == members_.end() ? json::array() : members->second);
  }
  if (segments[3] != "version") return;
  const std::string query = request.target.find('?') == std::string::npos
                                ? std::string()
                                : request.target.substr(request.target.find('?') + 1);
  // Both filters must pass when present. A version for "fabric" and "1.20.1" is listed for
  // loaders=["fabric","quilt"] with no game_versions, but not if game_versions is ["1.21"].
  auto games = query_value(query, "game_versions");
  auto loaders = query_value(query, "loaders");
  json listed = json::array();
  for (const auto& version : versions_)
    if (version["project_id"] == project->id && any_in(version["game_versions"], games) &&
        any_in(version["loaders"], loaders))
      listed.push_back(version);
  response.status = 200;
  send_json(response, listed);
}

// --- identification and update routes ---

void ModrinthFake::set_members(const std::string& project, json members) {
  std::lock_guard guard(lock_);
  members_[project] = std::move(members);
}

void ModrinthFake::set_update_version(const std::string& sha1, json version) {
  std::lock_guard guard(lock_);
  update_versions_[sha1] = std::move(version);
}

// Also resets the counter, so nth counts from this call and not from the start of the test.
// Counting begins at 1, so an nth of 0 doesn't fail the first call. One path holds one setting,
// and a later call replaces it.
void ModrinthFake::fail_call(const std::string& path, std::size_t nth, int status) {
  std::lock_guard guard(lock_);
  failing_calls_[path] = {nth, status};
  calls_[path] = 0;
}

// A body that doesn't parse is kept as null, so the list stays in step with the recorded POST
// requests for the path.
std::vector<json> ModrinthFake::posted(const std::string& path) const {
  std::vector<json> bodies;
  for (const auto& r : server_.requests())
    if (r.method == "POST" && r.path == path) {
      json body = json::parse(r.body, nullptr, false);
      bodies.push_back(body.is_discarded() ? json(nullptr) : body);
    }
  return bodies;
}

// The newest listed version of each hash's project made for one of the
// loaders and one of the game versions, as the catalogue offers updates.
void ModrinthFake::answer_updates(const httplib::Request& request, httplib::Response& response) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || body.value("algorithm", "") != "sha1" ||
      !string_array(body.value("hashes", json())) || !string_array(body.value("loaders", json())) ||
      !string_array(body.value("game_versions", json()))) {
    response.status = 400;
    return;
  }
  json found = json::object();
  for (const auto& hash : body["hashes"]) {
    const std::string sha1 = hash;
    // A planted update is returned as it is, without comparing its project, loaders or game
    // versions with the request.
    if (auto planted = update_versions_.find(sha1); planted != update_versions_.end()) {
      found[sha1] = planted->second;
      continue;
    }
    const json* installed = version_of_hash(sha1);
    // The hash leads to its project through a stored or planted version; with neither, it is left
    // out of the answer.
    if (!installed) continue;
    // Stops at the first match in the order of adding, so a test must add the newest version
    // first. The installed version is not excluded and is returned itself when it is the first to
    // match.
    for (const auto& version : versions_)
      if (version["project_id"] == (*installed)["project_id"] &&
          overlaps(version["loaders"], body["loaders"]) &&
          overlaps(version["game_versions"], body["game_versions"])) {
        found[sha1] = version;
        break;
      }
  }
  response.status = 200;
  send_json(response, found);
}

// ids is a JSON array of ids or slugs; unknown ones are left out.
void ModrinthFake::answer_projects(const httplib::Request& request, httplib::Response& response) {
  const std::string query = request.target.find('?') == std::string::npos
                                ? std::string()
                                : request.target.substr(request.target.find('?') + 1);
  auto ids_text = query_value(query, "ids");
  // A missing parameter becomes null and bad JSON a discarded value; neither is an array, so both
  // end in the 400 below.
  json ids = ids_text ? json::parse(*ids_text, nullptr, false) : json();
  if (!string_array(ids)) {
    response.status = 400;
    return;
  }
  // Follows the order of the request, not of the table, and an id asked for twice is listed twice.
  // The break keeps one id from bringing in more than one project.
  json listed = json::array();
  for (const auto& id : ids)
    for (const auto& project : projects_)
      if (project.id == id || project.slug == id) {
        listed.push_back(project_document(project));
        break;
      }
  response.status = 200;
  send_json(response, listed);
}

// Builds the jar's bytes in memory. depends becomes an object that accepts any version of each
// mod, {"beta":"*"}, so a repeated id collapses into one, while provides stays a plain array.
// Either member is left out when its list is empty.
std::string fabric_jar(const std::string& id, const std::vector<std::string>& depends,
                       const std::vector<std::string>& provides) {
  json metadata = {{"schemaVersion", 1}, {"id", id}, {"version", "1.0.0"}};
  if (!depends.empty()) {
    metadata["depends"] = json::object();
    for (const auto& d : depends) metadata["depends"][d] = "*";
  }
  if (!provides.empty()) metadata["provides"] = provides;
  return zip_bytes({{"fabric.mod.json", metadata.dump()}});
}

}  // namespace cv::test
