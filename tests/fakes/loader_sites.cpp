/*
 * Publishes loader lists, profiles and installer jars on one server that answers for six host
 * names. The static path builders are shared by the serving methods and the tests, so both sides
 * agree on each address. serve_installer packs the compiled FakeInstaller class with a version
 * file and a mode, then passes the bytes to serve_installer_bytes, which adds the digest beside
 * the jar. The compiled classes sit in one temporary directory that is shared by the whole process
 * and also receives the finished jars.
 */
#include "fakes/loader_sites.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "fakes/zip_maker.hpp"
#include "base/digest.hpp"
#include "support/files.hpp"

namespace cv::test {
namespace fs = std::filesystem;

namespace {

// The default branch covers InstallerMode::ok. The text goes into both the jar's file name and its
// mode.txt.
const char* mode_text(InstallerMode mode) {
  switch (mode) {
    case InstallerMode::fail: return "fail";
    case InstallerMode::rant: return "rant";
    case InstallerMode::nowrite: return "nowrite";
    default: return "ok";
  }
}

}  // namespace

// Compiles on the first call and gives the same directory from then on. If mkdtemp or javac fails,
// the exception leaves the once_flag unset, so the next call tries again with a new directory.
const fs::path& fake_installer_classes() {
  static std::once_flag once;
  static fs::path out;
  std::call_once(once, [] {
    char pattern[] = "/tmp/cv-installer-XXXXXX";
    // mkdtemp overwrites the X's in the array with the name it chose, so pattern must be a
    // writable array and is read only afterwards.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    out = pattern;
    const fs::path source = fs::path(CV_FIXTURES_DIR) / "java" / "installer" / "FakeInstaller.java";
    const std::string command =
        "javac -d '" + out.string() + "' '" + source.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("javac failed");
  });
  return out;
}

LoaderSites::LoaderSites()
    : server_(FakeServer::Options{.tls = true,
                                  .hosts = {kFabricMetaHost, kQuiltMetaHost, kFabricMavenHost,
                                            kForgeFilesHost, kForgeMavenHost,
                                            kNeoForgeMavenHost}}) {}

// Gives "/v2/versions/loader/1.20.1" for Fabric and 1.20.1; profile_path builds on it, so a change
// here moves the profiles too.
std::string LoaderSites::list_path(bool quilt, const std::string& mc) {
  return std::string(quilt ? "/v3" : "/v2") + "/versions/loader/" + mc;
}

std::string LoaderSites::profile_path(bool quilt, const std::string& mc,
                                      const std::string& loader) {
  return list_path(quilt, mc) + "/" + loader + "/profile/json";
}

void LoaderSites::serve_loader_list(bool quilt, const std::string& mc,
                                    const std::string& json_text) {
  server_.serve_json(list_path(quilt, mc), json_text);
}

// The library entry gives only the maven's root as "url", so a client has to work out the jar's
// path from "name". For Fabric loader 0.15.11 that is
// "/net/fabricmc/fabric-loader/0.15.11/fabric-loader-0.15.11.jar", which is where the file is
// served. Its content is a short text, not a real archive, but the SHA-1 and size in the profile
// are those of that text.
json LoaderSites::serve_profile(bool quilt, const std::string& mc, const std::string& loader,
                                const std::string& id) {
  const std::string group = quilt ? "org/quiltmc/quilt-loader" : "net/fabricmc/fabric-loader";
  const std::string artifact = quilt ? "quilt-loader" : "fabric-loader";
  const std::string relative = group + "/" + loader + "/" + artifact + "-" + loader + ".jar";
  auto file = server_.serve_file("/" + relative, "loader jar " + loader);
  json profile = {
      {"inheritsFrom", mc},
      {"type", "release"},
      {"mainClass", quilt ? "org.quiltmc.loader.impl.launch.knot.KnotClient"
                          : "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"libraries",
       json::array({{{"name", (quilt ? "org.quiltmc:quilt-loader:" : "net.fabricmc:fabric-loader:") +
                                  loader},
                     {"url", std::string("https://") + kFabricMavenHost + "/"},
                     {"sha1", file.sha1},
                     {"size", file.size}}})},
  };
  if (!id.empty()) profile["id"] = id;
  server_.serve_json(profile_path(quilt, mc, loader), profile.dump());
  return profile;
}

std::string LoaderSites::installer_path(const std::string& loader, const std::string& version) {
  if (loader == "forge")
    return "/net/minecraftforge/forge/" + version + "/forge-" + version + "-installer.jar";
  // NeoForge builds for 1.20.1 keep the artifact name "forge": "1.20.1-47.1.5" gives
  // ".../neoforged/forge/1.20.1-47.1.5/forge-1.20.1-47.1.5-installer.jar", while "21.1.77" falls
  // through to the "neoforge" path. A loader other than "forge" is treated as NeoForge.
  if (version.starts_with("1.20.1-"))
    return "/releases/net/neoforged/forge/" + version + "/forge-" + version + "-installer.jar";
  return "/releases/net/neoforged/neoforge/" + version + "/neoforge-" + version + "-installer.jar";
}

// Must stay the maven path of the library name that serve_installer writes:
// "net.test:forge:1.20.1-47.4.23:client" becomes
// "net/test/forge/1.20.1-47.4.23/forge-1.20.1-47.4.23-client.jar".
std::string LoaderSites::installer_library(const InstallerSpec& spec) {
  return "net/test/" + spec.loader + "/" + spec.loader_version + "/" + spec.loader + "-" +
         spec.loader_version + "-client.jar";
}

std::string LoaderSites::serve_installer(const InstallerSpec& spec) {
  // A library with an empty address: only the installer can put it there.
  json version = {
      {"id", spec.version_id},
      {"inheritsFrom", spec.inherits},
      {"type", "release"},
      {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
      {"libraries",
       json::array({{{"name", "net.test:" + spec.loader + ":" + spec.loader_version + ":client"},
                     {"downloads",
                      {{"artifact", {{"path", installer_library(spec)}, {"url", ""}}}}}}})},
  };
  const fs::path classes = fake_installer_classes();
  // The mode is part of the name, so installers that differ only in mode get separate files.
  const fs::path jar = classes / (spec.loader + "-" + spec.loader_version + "-" +
                                  mode_text(spec.mode) + ".jar");
  write_zip(jar, {
                     {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: FakeInstaller\r\n\r\n"},
                     {"FakeInstaller.class", read_file(classes / "FakeInstaller.class")},
                     {"version.json", version.dump(2)},
                     {"mode.txt", mode_text(spec.mode)},
                 });
  const std::string path = serve_installer_bytes(spec.loader, spec.loader_version, read_file(jar));
  // Comes after serve_installer_bytes, which puts the true digest at the same path; in the other
  // order the true one would replace this one.
  if (spec.bad_sha1) server_.serve(path + ".sha1", sha1_hex(as_bytes("something else")), "text/plain");
  return path;
}

std::string LoaderSites::serve_installer_bytes(const std::string& loader,
                                               const std::string& version, std::string bytes) {
  const std::string path = installer_path(loader, version);
  auto file = server_.serve_file(path, std::move(bytes));
  // Mavens write the digest and a line end, some with the file name after it.
  server_.serve(path + ".sha1", file.sha1 + "  " + loader + "-installer.jar\n", "text/plain");
  return path;
}

}  // namespace cv::test
