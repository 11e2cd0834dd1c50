#include "mc/install_version.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>
#include <system_error>

#include "base/digest.hpp"
#include "base/endpoints.hpp"
#include "base/events.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/paths.hpp"
#include "base/runtime.hpp"
#include "base/state_files.hpp"
#include "base/text.hpp"
#include "base/zip.hpp"
#include "mc/instance_store.hpp"
#include "mc/libraries.hpp"
#include "mc/loaders.hpp"
#include "mc/rules.hpp"
#include "mc/version_files.hpp"
#include "net/download.hpp"
#include "net/fetch.hpp"
#include "net/http.hpp"
#include "platform/capture.hpp"

namespace cv::mc {
namespace fs = std::filesystem;

void InstallLock::lock() {
  std::unique_lock guard(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void InstallLock::unlock() {
  {
    std::lock_guard guard(mutex_);
    ++serving_;
  }
  turn_.notify_all();
}

std::uint64_t InstallLock::waiting() {
  std::lock_guard guard(mutex_);
  const std::uint64_t queued = next_ticket_ - serving_;
  return queued > 0 ? queued - 1 : 0;
}

InstallLock& install_lock() {
  static InstallLock lock;
  return lock;
}

namespace {

// Released on every way out of the block that holds it, failures included.
struct HeldInstallLock {
  HeldInstallLock() { install_lock().lock(); }
  ~HeldInstallLock() { install_lock().unlock(); }
  HeldInstallLock(const HeldInstallLock&) = delete;
  HeldInstallLock& operator=(const HeldInstallLock&) = delete;
};

bool anything_at(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Fabric and Quilt: the loader's small profile, fetched once and kept.
Result<std::string> meta_profile(const Instance& instance, const Loader& loader) {
  if (auto ok = check_name(instance.version); !ok) return std::unexpected(ok.error());
  if (auto ok = check_name(instance.loader_version); !ok) return std::unexpected(ok.error());
  std::string id =
      std::string(loader.profile_prefix) + instance.loader_version + "-" + instance.version;
  if (anything_at(version_json_path(id))) return id;

  std::string url = std::string(endpoints().*loader.meta_base) + std::string(loader.meta_path) +
                    instance.version + "/" + instance.loader_version + "/profile/json";
  auto profile = net::fetch_json(url);
  if (!profile) return std::unexpected(profile.error());
  // Stored, an answer that is no object would only fail later, and worse.
  if (!profile->is_object())
    return fail("The file for Minecraft " + excerpt(id) + " couldn't be read.");
  auto named = profile->find("id");
  if (named != profile->end() && named->is_string() && !named->get<std::string>().empty())
    id = named->get<std::string>();
  if (auto ok = check_name(id); !ok) return std::unexpected(ok.error());
  if (auto written = write_json_file(version_json_path(id), ordered_json(*profile)); !written)
    return std::unexpected(written.error());
  return id;
}

std::string installer_url(const Loader& loader, const std::string& version) {
  if (loader.kind == LoaderKind::forge)
    return std::string(endpoints().forge_maven_base) + "/net/minecraftforge/forge/" + version +
           "/forge-" + version + "-installer.jar";
  // NeoForge for 1.20.1 lives under the old "forge" artifact.
  if (version.starts_with("1.20.1-"))
    return std::string(endpoints().neoforge_maven_base) + "/releases/net/neoforged/forge/" +
           version + "/forge-" + version + "-installer.jar";
  return std::string(endpoints().neoforge_maven_base) + "/releases/net/neoforged/neoforge/" +
         version + "/neoforge-" + version + "-installer.jar";
}

// The checksum the maven publishes beside the installer: the first word of
// "<url>.sha1", 40 hex digits.
Result<std::string> published_sha1(const std::string& url) {
  const std::string address = url + ".sha1";
  auto answer = net::http_client().send(net::Request{.url = address});
  std::string why;
  if (!answer) why = answer.error().text;
  else if (answer->head.status < 200 || answer->head.status > 299)
    why = "HTTP " + net::status_text(answer->head.status);
  if (!why.empty()) return fail("Could not download " + net::redact_url(address) + " (" + why + ")");

  std::string word;
  for (char c : answer->body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) break;
      continue;
    }
    word += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  bool hex = word.size() == 40 && word.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex) return fail("The installer's checksum from " + std::string(net::url_host(url)) +
                        " couldn't be read.");
  return word;
}

bool usable_cache_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return false;
  auto size = fs::file_size(path, ec);
  return !ec && size > 0;
}

// A cached installer is used while it matches what the maven publishes, and
// as it is when the maven's checksum can't be had (offline, or refused): it
// was checked against that checksum when it came in. A download is always
// checked against it.
Result<> fetch_installer(const Instance& instance, const std::string& url, const fs::path& path) {
  const bool cached = usable_cache_file(path);
  auto expected = published_sha1(url);
  if (cached && (!expected || file_sha1(path) == *expected)) return {};
  if (!expected) return std::unexpected(expected.error());
  emit_progress(instance.id, kStageDownloadingInstaller, 0, 0);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) fs::remove(path, ec);
  return net::download_file({.url = url, .path = path, .sha1 = *expected, .size = std::nullopt});
}

Result<std::string> installer_version_id(const fs::path& installer) {
  auto text = read_zip_text(installer, "version.json");
  if (!text) return std::unexpected(text.error());
  auto parsed = parse_json(*text);
  if (!parsed) return std::unexpected(parsed.error());
  json document = std::move(*parsed);
  auto id = document.is_object() ? document.find("id") : document.end();
  if (id == document.end() || !id->is_string() || id->get<std::string>().empty())
    return fail("The installer has no version id.");
  if (auto ok = check_name(id->get<std::string>()); !ok) return std::unexpected(ok.error());
  return id->get<std::string>();
}

// The last four lines with something on them, as the installer wrote them,
// each cut to an excerpt: one line may be a whole stack dump.
std::string installer_failure_text(const InstallerRun& run) {
  const std::string text = utf8_lossy(run.out) + utf8_lossy(run.err);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  std::string joined;
  std::size_t first = lines.size() > 4 ? lines.size() - 4 : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!joined.empty()) joined += " / ";
    joined += excerpt(lines[i]);
  }
  return joined;
}

Result<> write_launcher_profiles() {
  const fs::path path = data_dir() / "launcher_profiles.json";
  if (anything_at(path)) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Exclusive: whatever appears there first, even at the same moment, is kept.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? Result<>{} : fail(os_error_text(errno));
  constexpr std::string_view stub = R"({"profiles":{}})";
  bool written = ::write(fd, stub.data(), stub.size()) == static_cast<ssize_t>(stub.size());
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return fail(os_error_text(error));
  return {};
}

// Whether the version file of id is there and nothing of it that only an
// installer makes is missing.
Result<bool> profile_complete(const std::string& id, const HostProfile& host) {
  if (!anything_at(version_json_path(id))) return false;
  auto missing = resolve_version(id, host);
  if (!missing) return std::unexpected(missing.error());
  return !*missing;
}

// Forge and NeoForge: the version their installer writes, run only when that
// version or one of the libraries only it can make is missing. The installer
// writes shared version and library files in place, so the install lock is
// held while it runs and while its files are read to decide whether it must;
// the downloads before it run without the lock.
Result<std::string> installer_profile(const Instance& instance, const Loader& loader,
                                      const HostProfile& host, const Settings& settings) {
  if (check_name(instance.profile)) {
    HeldInstallLock held;
    auto complete = profile_complete(instance.profile, host);
    if (!complete) return std::unexpected(complete.error());
    if (*complete) return instance.profile;
  }
  auto base = check_game_files(instance.id, instance.version, host, settings);
  if (!base) return std::unexpected(base.error());
  if (auto ok = check_name(instance.loader_version); !ok) return std::unexpected(ok.error());

  const std::string url = installer_url(loader, instance.loader_version);
  const fs::path installer = cache_dir() / "installers" /
                             (instance.loader + "-" + instance.loader_version + "-installer.jar");
  if (auto fetched = fetch_installer(instance, url, installer); !fetched)
    return std::unexpected(fetched.error());

  HeldInstallLock held;
  auto id = installer_version_id(installer);
  if (!id) return id;
  auto complete = profile_complete(*id, host);
  if (!complete) return std::unexpected(complete.error());
  if (*complete) return id;
  if (auto stub = write_launcher_profiles(); !stub) return std::unexpected(stub.error());

  const std::string_view name = loader.display_name;
  emit_progress(instance.id, "Running the " + std::string(name) + " installer", 0, 0);
  auto run = run_blocking(
      [&] { return run_loader_installer(base->java, installer, data_dir()); });
  if (!run) return fail("Java couldn't start the installer: " + run.error().message);
  if (run->exit_code == 0 && anything_at(version_json_path(*id))) return id;
  return fail("The " + std::string(name) + " installer stopped: " + installer_failure_text(*run));
}

// Any loader the table does not know launches the game's own version.
Result<std::string> choose_profile(const Instance& instance, const HostProfile& host,
                                   const Settings& settings) {
  const Loader* loader = find_loader(instance.loader);
  if (!loader) return instance.version;
  switch (loader->profile_source) {
    case ProfileSource::meta:
      return meta_profile(instance, *loader);
    case ProfileSource::installer:
      return installer_profile(instance, *loader, host, settings);
    case ProfileSource::game:
      break;
  }
  return instance.version;
}

}  // namespace

Result<GameFiles> install_version(Instance& instance, const Settings& settings) {
  const HostProfile host = host_profile();
  auto id = choose_profile(instance, host, settings);
  if (!id) return std::unexpected(id.error());
  auto files = check_game_files(instance.id, *id, host, settings);
  if (!files) return files;
  if (instance.profile != *id) {
    // Only the profile changes, under the record's lock: a setting changed
    // while the installation ran is kept.
    auto saved = update_instance(instance.id, [&](Instance& record) { record.profile = *id; });
    if (!saved) return std::unexpected(saved.error());
    instance.profile = *id;
  }
  return files;
}

Result<InstallerRun> run_loader_installer(const fs::path& java, const fs::path& installer,
                                          const fs::path& data_dir) {
  auto run = platform::run_captured(
      java.string(),
      {"-Djava.awt.headless=true", "-jar", installer.string(), "--installClient", data_dir.string()},
      data_dir);
  if (!run) return std::unexpected(run.error());
  return InstallerRun{.exit_code = run->exit_code, .out = std::move(run->out),
                      .err = std::move(run->err)};
}

}  // namespace cv::mc
