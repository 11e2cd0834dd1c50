/*
 * Turns a parsed pack index into the loader, versions and file list an install needs, and starts
 * the index entry of an archive being written. The reader walks the index once and gives up at the
 * first file whose address isn't allowed, so a caller gets either the whole list or none of it.
 * The loader version is put into its stored form last, when both the loader and the Minecraft
 * version are known.
 */
#include "mods/mrpack_index.hpp"

#include <algorithm>

#include "base/zip_writer.hpp"
#include "net/http.hpp"

namespace cv::mods {
namespace {

std::string text_at(const json& value, const json::json_pointer& at) {
  // contains tests the whole path first, because at throws when a step of it is missing.
  if (!value.contains(at)) return {};
  const auto& found = value.at(at);
  return found.is_string() ? found.get<std::string>() : std::string();
}

// A non-negative integer; nothing for any other value.
std::optional<std::uint64_t> byte_count(const json& value) {
  // Tested first because is_number_integer is true for unsigned values too: a count past the int64
  // range would turn negative in the next test and be lost.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool allowed_download(std::string_view url) {
  if (!url.starts_with("https://")) return false;
  auto host = net::url_host(url);
  // The whole host must equal an entry, so a subdomain of an allowed host is refused.
  return std::find(kAllowedPackHosts.begin(), kAllowedPackHosts.end(), host) !=
         kAllowedPackHosts.end();
}

struct LoaderKey {
  std::string_view key;
  std::string_view loader;
};
// The order decides when a pack names several loaders: the first key holding a text wins, so
// fabric-loader beats forge.
constexpr LoaderKey kLoaderKeys[] = {{"fabric-loader", "fabric"},
                                     {"quilt-loader", "quilt"},
                                     {"neoforge", "neoforge"},
                                     {"forge", "forge"}};

}  // namespace

std::string normalize_loader_version(std::string_view loader, std::string_view minecraft,
                                     std::string_view version) {
  std::string prefix = std::string(minecraft) + "-";
  // Forge 47.2.0 for 1.20.1 becomes 1.20.1-47.2.0, while NeoForge 21.1.5 for 1.21.1 stays as it
  // is.
  bool prefixed = (loader == "forge") || (loader == "neoforge" && minecraft == "1.20.1");
  if (prefixed && !version.starts_with(prefix)) return prefix + std::string(version);
  return std::string(version);
}

Result<PackContents> read_pack_files(const json& index) {
  PackContents contents{.loader = "vanilla",
                        .index = {.overrides = {"overrides", "client-overrides"}}};
  if (!index.is_object()) return contents;
  contents.name = text_at(index, "/name"_json_pointer);
  contents.minecraft_version = text_at(index, "/dependencies/minecraft"_json_pointer);
  std::string loader_version;
  if (auto deps = index.find("dependencies"); deps != index.end() && deps->is_object()) {
    for (const auto& [key, loader] : kLoaderKeys) {
      auto found = deps->find(std::string(key));
      if (found == deps->end() || !found->is_string()) continue;
      contents.loader = loader;
      loader_version = found->get<std::string>();
      break;
    }
  }
  if (auto files = index.find("files"); files != index.end() && files->is_array()) {
    for (const auto& item : *files) {
      // Skipped before the address is checked, so a file the client doesn't use can't fail the
      // pack.
      if (item.contains("/env/client"_json_pointer) &&
          item.at("/env/client"_json_pointer) == "unsupported")
        continue;
      std::string url = text_at(item, "/downloads/0"_json_pointer);
      if (!allowed_download(url))
        return fail("This pack wants a file from " + net::message_host(url) +
                    ", which packs aren't allowed to use.");
      PackFile file{text_at(item, "/path"_json_pointer), url, std::nullopt, std::nullopt};
      if (item.contains("/hashes/sha1"_json_pointer) &&
          item.at("/hashes/sha1"_json_pointer).is_string())
        file.sha1 = item.at("/hashes/sha1"_json_pointer).get<std::string>();
      if (auto size = item.find("fileSize"); size != item.end()) file.size = byte_count(*size);
      contents.index.files.push_back(std::move(file));
    }
  }
  if (contents.loader != "vanilla")
    contents.loader_version =
        normalize_loader_version(contents.loader, contents.minecraft_version, loader_version);
  return contents;
}

Result<> write_mrpack_index(archive* writer, std::uint64_t size) {
  return start_zip_file(writer, kIndexEntry, size);
}

}  // namespace cv::mods
