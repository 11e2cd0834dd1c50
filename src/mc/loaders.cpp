#include "mc/loaders.hpp"

#include <array>

namespace cv::mc {
namespace {

constexpr std::array<Loader, 5> kLoaders{{
    {LoaderKind::vanilla, "vanilla", "Minecraft", ProfileSource::game, false},
    {LoaderKind::fabric, "fabric", "Fabric", ProfileSource::meta, true,
     &Endpoints::fabric_meta_base, "/v2/versions/loader/", "fabric-loader-"},
    {LoaderKind::quilt, "quilt", "Quilt", ProfileSource::meta, false, &Endpoints::quilt_meta_base,
     "/v3/versions/loader/", "quilt-loader-"},
    {LoaderKind::forge, "forge", "Forge", ProfileSource::installer, false},
    {LoaderKind::neoforge, "neoforge", "NeoForge", ProfileSource::installer, false},
}};

}  // namespace

std::span<const Loader> loaders() { return kLoaders; }

const Loader* find_loader(std::string_view id) {
  for (const auto& loader : kLoaders)
    if (loader.id == id) return &loader;
  return nullptr;
}

bool loader_takes_client_mod(std::string_view id) {
  const Loader* loader = find_loader(id);
  return loader && loader->takes_client_mod;
}

}  // namespace cv::mc
