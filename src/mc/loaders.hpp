#pragma once
// The mod loaders an instance can have, in one table: the id "instance.json"
// keeps, the name shown, where the version file it launches comes from, and
// whether the in-game client mod is written for it. Pure; any thread.
#include <span>
#include <string_view>

#include "base/endpoints.hpp"

namespace cv::mc {

enum class LoaderKind { vanilla, fabric, quilt, forge, neoforge };

// Where the version file an instance launches comes from.
enum class ProfileSource {
  game,       // the game's own
  meta,       // a small profile from the loader's metadata service
  installer,  // what the loader's own installer writes
};

struct Loader {
  LoaderKind kind;
  std::string_view id;
  std::string_view display_name;
  ProfileSource profile_source;
  bool takes_client_mod;
  // With ProfileSource::meta: the service, the path of its lists and
  // profiles up to "<game version>/", and the prefix of the profile ids the
  // launcher makes ("<prefix><loader version>-<game version>").
  std::string_view Endpoints::*meta_base = nullptr;
  std::string_view meta_path;
  std::string_view profile_prefix;
};

std::span<const Loader> loaders();

// The loader with that id, byte for byte; nothing for any other text.
const Loader* find_loader(std::string_view id);

// Whether an instance of that loader gets the in-game client mod (the game
// version has its own rule).
bool loader_takes_client_mod(std::string_view id);

}  // namespace cv::mc
