/*
 * Decodes the merged JSON of a version into the VersionDocument that the launcher works from.
 * Loading reads the chain of version files, takes the root's id from its last element, merges the
 * chain and decodes the result. Decoding itself cannot fail: members that are missing or of the
 * wrong type are left at their defaults, and unusable list elements are dropped. Rules are only
 * read here, not judged, so the document does not depend on the host.
 */
#include "mc/version_document.hpp"

#include "mc/game_download.hpp"
#include "mc/version_files.hpp"

namespace cv::mc {
namespace {

// The member of an object; nullptr for anything else or a missing key.
const json* member(const json& value, std::string_view key) {
  // The pointer leads into value, so it is good only while that JSON lives unchanged. Checking for
  // an object first lets lookups be chained on members of any type.
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& value, std::string_view key) {
  const json* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

FileSource file_source(const json& value) {
  return {json_url(value), json_sha1(value), json_size(value)};
}

LibrarySource library_source(const json& value) {
  return {json_nonempty_string(value, "path"), json_nonempty_string(value, "url"),
          json_sha1(value), json_size(value)};
}

MainFile main_file(const json& element, const json* downloads) {
  // Without "downloads", a library that has "natives" has no main file, and any other is found by
  // its Maven name. With "downloads", only a listed "artifact" counts, so one that lists just
  // "classifiers" gets none.
  if (!downloads) return member(element, "natives") ? MainFile::none : MainFile::maven;
  return member(*downloads, "artifact") ? MainFile::artifact : MainFile::none;
}

std::optional<Library> read_library(const json& element) {
  if (!element.is_object() || element.empty()) return std::nullopt;
  auto name = string_member(element, "name");
  // The name is the one member a library can't do without; an element lacking it is dropped
  // without failing the document.
  if (!name) return std::nullopt;
  Library library{.name = std::move(*name),
                  .rules = read_rules(member(element, "rules")),
                  .url = string_member(element, "url")};
  const json* downloads = member(element, "downloads");
  library.main = main_file(element, downloads);
  // main_file answers artifact only after finding that member, which is why both pointers can be
  // dereferenced unchecked.
  if (library.main == MainFile::artifact)
    library.artifact = library_source(*member(*downloads, "artifact"));
  library.sha1 = json_sha1(element);
  library.size = json_size(element);
  // Maps each key to its string value; entries with other values are left out.
  if (const json* natives = member(element, "natives"); natives && natives->is_object())
    for (auto it = natives->begin(); it != natives->end(); ++it)
      if (it->is_string()) library.natives.emplace(it.key(), it->get<std::string>());
  if (const json* extract = member(element, "extract"))
    library.exclude = json_string_list(member(*extract, "exclude"));
  // Read whatever main_file chose, as a library may offer classifiers with or without a main
  // artifact.
  if (const json* classifiers = downloads ? member(*downloads, "classifiers") : nullptr;
      classifiers && classifiers->is_object())
    for (auto it = classifiers->begin(); it != classifiers->end(); ++it)
      library.classifiers.emplace(it.key(), library_source(*it));
  return library;
}

std::vector<Library> read_libraries(const json& merged) {
  std::vector<Library> libraries;
  const json* list = member(merged, "libraries");
  if (!list || !list->is_array()) return libraries;
  libraries.reserve(list->size());
  for (const auto& element : *list)
    if (auto library = read_library(element)) libraries.push_back(std::move(*library));
  return libraries;
}

std::vector<Argument> read_arguments(const json& list) {
  std::vector<Argument> arguments;
  if (!list.is_array()) return arguments;
  for (const auto& item : list) {
    if (item.is_string()) {
      // A plain string carries no rules, and rules_allow takes nullopt as allowed, so it applies
      // on every host.
      arguments.push_back({std::nullopt, {item.get<std::string>()}});
      continue;
    }
    if (!item.is_object()) continue;
    Argument argument{read_rules(member(item, "rules")), {}};
    // "value" may be one string or a list: "-a" gives one value, ["-a", "b"] gives two. With
    // neither, the argument is kept with no values.
    if (const json* value = member(item, "value")) {
      if (value->is_string()) argument.values.push_back(value->get<std::string>());
      if (value->is_array()) argument.values = json_string_list(value);
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

// Never throws: a string that is no UTF-8 is written with U+FFFD.
bool mentions_quick_play(const json& game) {
  // Searches the whole list as text, so "quickPlay" counts wherever it stands: in a rule's feature
  // name, a placeholder or an option.
  return game.dump(-1, ' ', false, json::error_handler_t::replace).find("quickPlay") !=
         std::string::npos;
}

void read_arguments_member(const json& merged, VersionDocument& document) {
  const json* arguments = member(merged, "arguments");
  if (!arguments || !arguments->is_object()) return;
  if (const json* jvm = member(*arguments, "jvm")) document.jvm_arguments = read_arguments(*jvm);
  if (const json* game = member(*arguments, "game")) {
    // The flag comes from the raw JSON because the decoded arguments keep only rules and values.
    document.game_arguments = read_arguments(*game);
    document.quick_play = mentions_quick_play(*game);
  }
}

std::optional<LoggingSource> read_logging(const json& merged) {
  const json* logging = member(merged, "logging");
  const json* client = logging ? member(*logging, "client") : nullptr;
  if (!client) return std::nullopt;
  auto argument = string_member(*client, "argument");
  const json* file = member(*client, "file");
  // Both the argument and the file are needed, otherwise the version counts as having no
  // configuration. A missing id becomes "" and is left for prepare_logging_config to judge.
  if (!argument || !file) return std::nullopt;
  return LoggingSource{std::move(*argument), string_member(*file, "id").value_or(""),
                       file_source(*file)};
}

void read_java(const json& merged, VersionDocument& document) {
  const json* java = member(merged, "javaVersion");
  if (!java) return;
  if (auto component = string_member(*java, "component")) document.java_component = *component;
  // A "majorVersion" that is no unsigned number becomes 8; without the member, the document's
  // default stays.
  if (const json* major = member(*java, "majorVersion"))
    document.java_major = json_unsigned(*major).value_or(8);
}

}  // namespace

VersionDocument decode_version_document(const json& merged, std::string_view root_id) {
  VersionDocument document;
  // A missing or empty "jar" falls back to the root's id, so a profile built on "1.20.1" that
  // names no jar uses "1.20.1".
  document.jar = json_nonempty_string(merged, "jar").value_or(std::string(root_id));
  document.main_class = string_member(merged, "mainClass");
  if (auto type = string_member(merged, "type")) document.type = *type;
  document.libraries = read_libraries(merged);
  read_arguments_member(merged, document);
  // Read independently of "arguments", so a document may hold both forms.
  document.legacy_arguments = string_member(merged, "minecraftArguments");
  if (const json* downloads = member(merged, "downloads"))
    if (const json* client = member(*downloads, "client")) document.client = file_source(*client);
  // An index object without a usable id is still kept, under the id "legacy"; without the object,
  // asset_index stays unset.
  if (const json* index = member(merged, "assetIndex"); index && index->is_object())
    document.asset_index = AssetIndexSource{json_nonempty_string(*index, "id").value_or("legacy"),
                                            file_source(*index)};
  document.logging = read_logging(merged);
  read_java(merged, document);
  return document;
}

Result<VersionDocument> load_version_document(std::string_view id) {
  auto chain = read_version_chain(id);
  if (!chain) return std::unexpected(chain.error());
  std::string root_id;
  // Taken from the chain before merging, since the merged document no longer shows which file a
  // member came from. A root without a string id leaves it empty.
  if (const json* root = member(chain->back(), "id"); root && root->is_string())
    root_id = root->get<std::string>();
  return decode_version_document(merge_version_json(*chain), root_id);
}

}  // namespace cv::mc
