#pragma once
// The loaders' services over HTTPS at their real names, on one loopback
// server: the Fabric and Quilt metadata services (version lists, profiles and
// a maven for their libraries), the Forge files host and maven, and the
// NeoForge maven (version listings, installers with their ".sha1"). The
// installers are the FakeInstaller program of tests/fixtures/java, compiled
// once per test process with the machine's javac.
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_server.hpp"
#include "base/json_records.hpp"

namespace cv::test {

inline constexpr const char* kFabricMetaHost = "meta.fabricmc.net";
inline constexpr const char* kQuiltMetaHost = "meta.quiltmc.org";
inline constexpr const char* kFabricMavenHost = "maven.fabricmc.net";
inline constexpr const char* kForgeFilesHost = "files.minecraftforge.net";
inline constexpr const char* kForgeMavenHost = "maven.minecraftforge.net";
inline constexpr const char* kNeoForgeMavenHost = "maven.neoforged.net";

inline constexpr const char* kForgeMetadataPath = "/net/minecraftforge/forge/maven-metadata.json";
inline constexpr const char* kNeoForgeListPath = "/api/maven/versions/releases/net/neoforged/neoforge";
inline constexpr const char* kNeoForgeLegacyListPath =
    "/api/maven/versions/releases/net/neoforged/forge";

// What the fake installer does after it found "launcher_profiles.json".
enum class InstallerMode {
  ok,       // writes the version file and its library, exits 0
  fail,     // prints six numbered lines among blank ones, exits 1
  rant,     // prints "step 1" and a line of 100000 letters, exits 1
  nowrite,  // exits 0 without writing anything
};

struct InstallerSpec {
  std::string loader;          // "forge" or "neoforge"
  std::string loader_version;  // "1.20.1-47.4.23", "21.1.77"
  std::string version_id;      // the id in its version.json
  std::string inherits = "1.20.1";
  InstallerMode mode = InstallerMode::ok;
  bool bad_sha1 = false;  // publish a ".sha1" that does not match
};

class LoaderSites {
 public:
  LoaderSites();
  void route() const { server_.route(); }

  // "/v2/versions/loader/<mc>" (Fabric) or "/v3/..." (Quilt).
  static std::string list_path(bool quilt, const std::string& mc);
  static std::string profile_path(bool quilt, const std::string& mc, const std::string& loader);
  void serve_loader_list(bool quilt, const std::string& mc, const std::string& json_text);
  // A profile inheriting mc with one maven library served on the Fabric maven.
  // id empty: the profile has no "id". Answers the profile as served.
  json serve_profile(bool quilt, const std::string& mc, const std::string& loader,
                     const std::string& id);

  // Forge's and NeoForge's installers; the request path of the jar.
  static std::string installer_path(const std::string& loader, const std::string& version);
  std::string serve_installer(const InstallerSpec& spec);
  // Any bytes as the installer, with their true ".sha1".
  std::string serve_installer_bytes(const std::string& loader, const std::string& version,
                                    std::string bytes);
  // The relative path under "libraries" of the library the installer makes.
  static std::string installer_library(const InstallerSpec& spec);

  FakeServer& server() { return server_; }
  const FakeServer& server() const { return server_; }

 private:
  FakeServer server_;
};

// The compiled FakeInstaller classes (javac once per process).
const std::filesystem::path& fake_installer_classes();

}  // namespace cv::test
