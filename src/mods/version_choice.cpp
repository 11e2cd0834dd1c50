/*
 * Asks the catalogue for a project's versions and reduces one of them to the id, file and required
 * projects an install needs. pick_modrinth_version goes through pick_pinned or through a filtered
 * list, and both roads end in read_choice. version_available_now runs this choice or the
 * CurseForge one and keeps just the version number, telling "nothing fits yet" from a real failure
 * by the opening words of the error.
 */
#include "mods/version_choice.hpp"

#include "content/kinds.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "mods/curseforge_files.hpp"

namespace cv::mods {

using catalogue::count_field;
using catalogue::curseforge_key;
using catalogue::field;
using catalogue::modrinth_address;
using catalogue::modrinth_get;
using catalogue::text_field;
using catalogue::text_or_empty;

namespace {

// nothing_sentence writes these words and version_available_now looks for them at the start of an
// error. If the two differed, a project without a fitting version would come back as a failure
// instead of an empty answer.
constexpr std::string_view kNothingFor = "Nothing for";

// Tells an id from a slug by shape alone: exactly eight ASCII letters or digits. "aB3dE6gH"
// passes, while "fabric-api" fails on its length of ten.
bool looks_like_project_id(std::string_view text) {
  if (text.size() != 8) return false;
  for (unsigned char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

std::string compact_list(const std::vector<std::string>& items) {
  return json(items).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The project a required dependency names, looking up its version when it
// names only that. A refused or failed lookup names none.
std::optional<std::string> required_project(const json& dependency) {
  if (auto project = text_field(dependency, "project_id")) return project;
  auto version = text_field(dependency, "version_id");
  // The id goes into an address: it must be an id, nothing more.
  if (!version || !content::check_version_id(*version)) return std::nullopt;
  auto answer = modrinth_get(modrinth_address("/version/" + *version));
  if (!answer) return std::nullopt;
  return text_field(*answer, "project_id");
}

Result<VersionChoice> read_choice(const json& version) {
  const json* files = field(version, "files");
  if (!files || !files->is_array() || files->empty()) return fail("That version has no file.");
  const json* primary = &files->front();
  // The first file is the fallback: flags false, true, true stop the loop at the second, and
  // without a true flag the first stays. The type is tested before get<bool>, which throws on
  // anything but a boolean.
  for (const auto& file : *files) {
    const json* flag = field(file, "primary");
    if (flag && flag->is_boolean() && flag->get<bool>()) {
      primary = &file;
      break;
    }
  }
  VersionChoice choice{.id = text_or_empty(version, "id"),
                       .version_number = text_or_empty(version, "version_number"),
                       .url = text_or_empty(*primary, "url"),
                       .file_name = text_or_empty(*primary, "filename")};
  if (const json* hashes = field(*primary, "hashes")) choice.sha1 = text_field(*hashes, "sha1");
  choice.size = count_field(*primary, "size");
  if (const json* dependencies = field(version, "dependencies"); dependencies && dependencies->is_array()) {
    for (const auto& dependency : *dependencies) {
      // A missing type is an empty optional, which compares unequal to the text, so such an entry
      // is skipped like one that is not required.
      if (text_field(dependency, "dependency_type") != "required") continue;
      if (auto project = required_project(dependency)) choice.dependencies.push_back(*project);
    }
  }
  return choice;
}

Result<VersionChoice> pick_pinned(std::string_view project, const std::string& pinned) {
  auto id = content::check_version_id(pinned);
  if (!id) return std::unexpected(id.error());
  auto version = modrinth_get(modrinth_address("/version/" + *id));
  if (!version) return std::unexpected(version.error());
  std::string owner = text_or_empty(*version, "project_id");
  // A slug cannot be compared with the id the version names.
  if (owner != project && looks_like_project_id(project))
    return fail("That version belongs to another project.");
  return read_choice(*version);
}

std::string nothing_sentence(std::string_view kind, std::string_view mc_version,
                             std::string_view loader) {
  if (mc_version.empty()) return "That project has no files yet.";
  std::string sentence = std::string(kNothingFor) + " Minecraft " + std::string(mc_version);
  if (kind == "mod") sentence += " with " + std::string(loader);
  return sentence + " yet.";
}

}  // namespace

Result<VersionChoice> pick_modrinth_version(std::string_view project, std::string_view kind,
                                            std::string_view mc_version, std::string_view loader,
                                            const std::optional<std::string>& pinned) {
  if (pinned) return pick_pinned(project, *pinned);
  net::QueryPairs query;
  if (!mc_version.empty())
    query.emplace_back("game_versions", compact_list({std::string(mc_version)}));
  if (kind == "mod") {
    // Loaders narrow the list for mods alone. An empty set of compatible loaders leaves the filter
    // off instead of sending an empty list.
    auto loaders = content::compatible_loaders(loader, mc_version);
    if (!loaders.empty()) query.emplace_back("loaders", compact_list(loaders));
  }
  auto answer =
      modrinth_get(modrinth_address("/project/" + std::string(project) + "/version"), query);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_array() || answer->empty())
    return fail(nothing_sentence(kind, mc_version, loader));
  const json* chosen = &answer->front();
  // The answer's order decides: from beta, release, release the second is taken, and from beta,
  // alpha the beta at the front stays.
  for (const auto& candidate : *answer) {
    if (text_field(candidate, "version_type") == "release") {
      chosen = &candidate;
      break;
    }
  }
  return read_choice(*chosen);
}

Result<std::optional<std::string>> version_available_now(std::string_view source,
                                                         std::string_view project,
                                                         std::string_view mc_version,
                                                         std::string_view loader) {
  // Doubles as the choice of catalogue: it is filled for "curseforge" alone, so any other source
  // goes to Modrinth.
  std::optional<std::string> key;
  if (source == "curseforge") {
    auto found = curseforge_key();
    if (!found) return std::unexpected(found.error());
    key = std::move(*found);
  }
  // Checked on both roads: the id goes into an address.
  auto id = content::check_project_id(project);
  if (!id) return std::unexpected(id.error());
  auto choice = key ? pick_curseforge_file(*key, *id, "mod", mc_version, loader, std::nullopt)
                    : pick_modrinth_version(*id, "mod", mc_version, loader, std::nullopt);
  if (choice) return std::optional<std::string>(choice->version_number);
  // An empty optional inside a success means nothing fits yet. "That project has no files yet."
  // does not open with the shared words, so it is passed on as an error.
  if (choice.error().message.starts_with(kNothingFor)) return std::optional<std::string>();
  return std::unexpected(choice.error());
}

}  // namespace cv::mods
