#pragma once
// The Java a version runs on: the player's own from the settings, or the
// publisher's runtime component for this host, installed once under
// "runtime/<component>" and shared by every version that names it.
// prepare_java_runtime blocks (the listing fetch and the manifest download
// are awaited at once); set_run_bits blocks on file work. No locks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "mc/game_download.hpp"
#include "mc/rules.hpp"
#include "mc/version_document.hpp"

namespace cv::mc {

struct JavaChoice {
  std::filesystem::path java;  // the executable
  std::uint64_t java_major = 8;
  // Runtime files the manifest marks executable; they get their run bit once
  // the downloads are in.
  std::vector<std::filesystem::path> executables;
};

std::string runtime_listing_url();
std::filesystem::path runtime_listing_cache();  // cache/java-runtimes.json

// The listing's key for a host: "linux" (x86_64), "linux-i386" (32-bit x86);
// nothing for a host the publisher has no runtime for.
std::optional<std::string> runtime_platform(const HostProfile& host);

// The listing's first entry for platform and component, when there is one.
const json* runtime_entry(const json& listing, std::string_view platform,
                          std::string_view component);

// The Java the player set, resolved once for the game, the loader installers
// and the pre-launch check alike: blank is none (an empty path); a bare name
// is looked up on PATH; any other relative path is taken from the launcher's
// own folder (its working directory), never from the folder a program then
// starts in. The file need not exist.
std::filesystem::path players_java(std::string_view java_path);

// Answers players_java of java_path (the launch's setting) when it names
// one; else adds the runtime's files to downloads (in manifest key order) and
// answers the runtime's executable "bin/java".
// Failures: check_name's refusal of the component, fetch_json_cached's and
// download_file's messages, "Mojang has no Java ({}) for this computer.",
// "The Java listing has no file list.", "The Java file list couldn't be read.",
// "Refused an unsafe path in the game files: {}".
Result<JavaChoice> prepare_java_runtime(const VersionDocument& document, const HostProfile& host,
                                        std::string_view java_path, DownloadList& downloads);

// Adds the execute bits to each file that is there (where it can be read).
// Failure: "{path}: {os text}".
Result<> set_run_bits(const std::vector<std::filesystem::path>& files);

}  // namespace cv::mc
