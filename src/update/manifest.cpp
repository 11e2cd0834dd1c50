/*
 * Turns a manifest body into the update it offers this platform, or into nothing when the running
 * launcher is already as new. read_manifest parses the JSON, pulls the members out through small
 * helpers whose failures say which one is at fault, and compares versions last. A malformed
 * manifest therefore fails even when the version it offers is old.
 */
#include "update/manifest.hpp"

#include "base/json_records.hpp"
#include "base/text.hpp"
#include "update/version.hpp"

namespace cv::update {
namespace {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

Result<std::string> text_member(const json& object, std::string_view key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return fail(std::string(where) + " has no text \"" + std::string(key) + "\"");
  return it->get<std::string>();
}

// An absent member and a null one both give an empty optional. A value of another type, such as a
// number, fails, so a mistyped member isn't passed off as a missing one.
Result<std::optional<std::string>> optional_text(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail("the update manifest's \"" + std::string(key) + "\" is not text");
  return std::optional<std::string>(it->get<std::string>());
}

// Only the entry under kPlatformKey is looked at, so a mistake in another platform's entry doesn't
// stop this one.
Result<PlatformEntry> platform_entry(const json& manifest) {
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return fail("the update manifest has no \"platforms\"");
  auto entry = platforms->find(kPlatformKey);
  if (entry == platforms->end() || !entry->is_object())
    return fail("the update manifest has no entry for " + std::string(kPlatformKey));
  std::string where = "the " + std::string(kPlatformKey) + " entry";
  auto url = text_member(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

}  // namespace

Result<std::optional<UpdateRecord>> read_manifest(std::string_view body,
                                                  std::string_view running_version) {
  auto manifest = parse_strict(body);
  if (!manifest) return fail("the update manifest is not valid JSON (" + manifest.error().message + ")");
  if (!manifest->is_object()) return fail("the update manifest is not a JSON object");
  auto version_text = text_member(*manifest, "version", "the update manifest");
  if (!version_text) return std::unexpected(version_text.error());
  auto offered = parse_version(*version_text);
  if (!offered)
    return fail("the update manifest's version \"" + excerpt(*version_text) + "\" is not a semantic version");
  auto notes = optional_text(*manifest, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto pub_date = optional_text(*manifest, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  auto entry = platform_entry(*manifest);
  if (!entry) return std::unexpected(entry.error());

  // A running version that doesn't parse gives no update instead of a failure, as there is nothing
  // to compare with. Equal versions give none too: 1.4.0 offered to a running 1.4.0 compares as 0,
  // while 1.5.0 goes on.
  auto running = parse_version(running_version);
  if (!running || compare_versions(*offered, *running) <= 0) return std::optional<UpdateRecord>{};
  return std::optional<UpdateRecord>(UpdateRecord{std::move(*version_text), std::move(*notes),
                                                  std::move(*pub_date), std::move(entry->url),
                                                  std::move(entry->signature)});
}

}  // namespace cv::update
