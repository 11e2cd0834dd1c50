/*
 * Turns CurseForge's JSON answers into the one VersionChoice that the installer downloads. A
 * pinned file is asked for by id and read as it is, while otherwise a filtered list is fetched,
 * sorted and searched. Both roads end in read_file, so a file without a download address fails the
 * same way on each. Nothing is kept between calls, and failures travel back as Result values.
 */
#include "mods/curseforge_files.hpp"

#include <algorithm>

#include "content/kinds.hpp"
#include "base/endpoints.hpp"
#include "mc/loaders.hpp"
#include "mods/answer_fields.hpp"
#include "mods/catalogue.hpp"

namespace cv::mods {
namespace {

constexpr int kReleaseType = 1;
constexpr int kSha1Algo = 1;
constexpr int kRequiredRelation = 3;

// Takes the pointer from field() as it comes: a missing value, the text "1" or the float 1.0 does
// not match.
bool is_integer(const json* value, int wanted) {
  return value && value->is_number_integer() && value->get<std::int64_t>() == wanted;
}

std::string mod_address(std::string_view project) {
  return std::string(endpoints().curseforge_api_base) + "/mods/" + std::string(project);
}

// The first entry with the wanted algo decides, even when its value is missing. Without a SHA-1
// the file can still be chosen; plan_files then hashes the download itself.
std::optional<std::string> sha1_of(const json& file) {
  const json* hashes = field(file, "hashes");
  if (!hashes || !hashes->is_array()) return std::nullopt;
  for (const auto& hash : *hashes)
    if (is_integer(field(hash, "algo"), kSha1Algo)) return text_field(hash, "value");
  return std::nullopt;
}

Result<VersionChoice> read_file(const json& file) {
  auto url = text_field(file, "downloadUrl");
  if (!url || url->empty())
    return fail(text_or_empty(file, "displayName") +
                "'s author only allows downloads from the CurseForge website.");
  VersionChoice choice{.version_number = text_or_empty(file, "displayName"),
                       .url = *url,
                       .file_name = text_or_empty(file, "fileName"),
                       .sha1 = sha1_of(file),
                       .size = count_field(file, "fileLength")};
  if (const json* dependencies = field(file, "dependencies"))
    choice.dependencies = required_curseforge_dependencies(*dependencies);
  return choice;
}

}  // namespace

std::optional<std::string> curseforge_loader_code(std::string_view loader) {
  const mc::Loader* known = mc::find_loader(loader);
  if (!known || known->curseforge_type.empty()) return std::nullopt;
  return std::string(known->curseforge_type);
}

// Compares the dates as text, so an empty one sorts lowest and ends up last. The strict comparison
// gives false for equal dates, as stable_sort requires, and such files keep the answer's order.
bool curseforge_file_order(const json& a, const json& b) {
  return text_or_empty(a, "fileDate") > text_or_empty(b, "fileDate");
}

std::vector<std::string> required_curseforge_dependencies(const json& dependencies) {
  std::vector<std::string> ids;
  if (!dependencies.is_array()) return ids;
  for (const auto& item : dependencies) {
    if (!is_integer(field(item, "relationType"), kRequiredRelation)) continue;
    if (auto id = count_field(item, "modId")) ids.push_back(std::to_string(*id));
  }
  return ids;
}

Result<VersionChoice> pick_curseforge_file(std::string_view key, std::string_view project,
                                           std::string_view kind, std::string_view minecraft,
                                           std::string_view loader,
                                           const std::optional<std::string>& file) {
  // A pinned file skips the Minecraft version, loader and release type filters.
  if (file) {
    auto id = content::check_version_id(*file);
    if (!id) return std::unexpected(id.error());
    auto answer = curseforge_get(mod_address(project) + "/files/" + *id, key);
    if (!answer) return std::unexpected(answer.error());
    const json* data = answer->is_object() ? field(*answer, "data") : nullptr;
    if (!data) return fail("CurseForge doesn't have that file.");
    return read_file(*data);
  }
  QueryPairs query{{"pageSize", "50"}};
  if (!minecraft.empty()) query.emplace_back("gameVersion", std::string(minecraft));
  // A loader without a code leaves the list unfiltered by loader instead of failing.
  if (kind == "mod")
    if (auto code = curseforge_loader_code(loader)) query.emplace_back("modLoaderType", *code);
  auto answer = curseforge_get(mod_address(project) + "/files", key, query);
  if (!answer) return std::unexpected(answer.error());
  // These point into answer, which must outlive them; sorting moves only the pointers.
  std::vector<const json*> files;
  if (const json* data = field(*answer, "data"); data && data->is_array())
    for (const auto& item : *data) files.push_back(&item);
  if (files.empty()) return fail("Nothing for Minecraft " + std::string(minecraft) + " yet.");
  std::ranges::stable_sort(files, [](const json* a, const json* b) {
    return curseforge_file_order(*a, *b);
  });
  // Relies on the sort: with a beta from March and releases from February and January, the first
  // match is February's. With no release, the front is the newest file, and the check for an empty
  // list above makes sure there is one.
  auto release = std::ranges::find_if(
      files, [](const json* f) { return is_integer(field(*f, "releaseType"), kReleaseType); });
  return read_file(release == files.end() ? *files.front() : **release);
}

}  // namespace cv::mods
