#include "mc/instance_lifecycle.hpp"

#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "base/os_error.hpp"
#include "base/path_checks.hpp"
#include "base/paths.hpp"
#include "base/unicode.hpp"
#include "mc/instance_store.hpp"
#include "mc/loaders.hpp"
#include "mc/preparation.hpp"
#include "mc/running_games.hpp"
#include "platform/trash.hpp"

namespace fs = std::filesystem;

namespace cv::mc {
namespace {

// The n a name takes of base, base-2, base-3, ...: 1 for base itself, n for
// "base-n" written as the pick writes it (no leading zero); none otherwise.
std::optional<std::uint64_t> id_number(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return std::nullopt;
  name.remove_prefix(base.size());
  if (name.empty()) return 1;
  if (!name.starts_with('-') || name.size() < 2 || name[1] == '0') return std::nullopt;
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
  if (error != std::errc() || end != name.data() + name.size() || n < 2) return std::nullopt;
  return n;
}

// The smallest number none of taken holds, in one pass: with k taken, one of
// the first k + 1 is free.
std::uint64_t first_free_number(const std::vector<std::uint64_t>& taken) {
  std::vector<bool> used(taken.size() + 2, false);
  for (std::uint64_t n : taken)
    if (n < used.size()) used[n] = true;
  std::uint64_t n = 1;
  while (used[n]) ++n;
  return n;
}

std::string numbered_id(std::string_view base, std::uint64_t n) {
  return n == 1 ? std::string(base) : std::string(base) + "-" + std::to_string(n);
}

// The numbers of base that the names in folder take, from one pass of
// readdir (no name is kept, so a large folder costs little more than its listing).
std::vector<std::uint64_t> numbers_taken(const fs::path& folder, std::string_view base) {
  std::vector<std::uint64_t> taken;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return taken;
  while (const dirent* entry = ::readdir(dir))
    if (auto n = id_number(entry->d_name, base)) taken.push_back(*n);
  ::closedir(dir);
  return taken;
}

// mkdir fails with EEXIST for a file as well as a folder, so whatever lies in
// "instances" under a name keeps that name taken, and a race loses cleanly.
// The folder is listed once; mkdir only confirms the pick. The id is marked
// before its folder exists; an id some job still marks counts as taken.
Result<BusyGuard> claim_free_id(const std::string& base, std::string_view job) {
  const fs::path instances = instances_dir();
  std::error_code ec;
  fs::create_directories(instances, ec);
  if (ec) return fail(os_error_text(ec));
  std::vector<std::uint64_t> taken = numbers_taken(instances, base);
  for (;;) {
    std::uint64_t n = first_free_number(taken);
    // Made since the listing, marked, or a name the file system spells another way.
    taken.push_back(n);
    auto busy = mark_busy(numbered_id(base, n), job);
    if (!busy) continue;
    if (::mkdir((instances / busy->id()).c_str(), 0755) == 0) return busy;
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
}

Result<> move_folder_to_trash(std::string_view id) {
  auto folder = instance_dir(id);
  if (!folder) return fail(folder.error().message);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*folder / "instance.json", ec)))
    return fail("That instance no longer exists.");
  return platform::move_to_recycle_bin(*folder);
}

}  // namespace

std::string first_free_id(std::string_view base, const std::vector<std::string>& taken) {
  std::vector<std::uint64_t> numbers;
  for (const auto& name : taken)
    if (auto n = id_number(name, base)) numbers.push_back(*n);
  return numbered_id(base, first_free_number(numbers));
}

std::string instance_id_base(std::string_view name) {
  std::string lower = lower_text(name);
  std::string id;
  bool dash = false;
  each_code_point(lower, [&](std::size_t, std::size_t, UChar32 c) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      dash = true;
      return;
    }
    if (dash && !id.empty()) id += '-';
    dash = false;
    id += static_cast<char>(c);
  });
  if (id.size() > 40) id.resize(40);
  return id.empty() ? "instance" : id;
}

std::string instance_display_name(std::string_view name, std::string_view loader,
                                  std::string_view version) {
  std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) {
    const Loader* entry = find_loader(loader);
    std::string display = entry ? std::string(entry->display_name) : std::string(loader);
    return display + " " + std::string(version);
  }
  std::size_t count = 0, cut = trimmed.size();
  each_code_point(trimmed, [&](std::size_t start, std::size_t, UChar32) {
    if (count++ == 48 && cut == trimmed.size()) cut = start;
  });
  return std::string(trimmed.substr(0, cut));
}

Result<MarkedInstance> new_marked_instance(std::string_view name, std::string_view version,
                                           std::string_view loader,
                                           std::string_view loader_version,
                                           std::string_view job) {
  if (auto ok = check_name(version); !ok) return fail(ok.error().message);
  const Loader* known = find_loader(loader);
  if (!known) return fail("Pick a mod loader.");
  const bool vanilla = known->profile_source == ProfileSource::game;
  if (!vanilla)
    if (auto ok = check_name(loader_version); !ok) return fail(ok.error().message);

  Instance instance;
  instance.name = instance_display_name(name, loader, version);
  instance.version = version;
  instance.loader = loader;
  instance.loader_version = vanilla ? "" : std::string(loader_version);
  instance.created = unix_seconds();

  auto busy = claim_free_id(instance_id_base(instance.name), job);
  if (!busy) return fail(busy.error().message);
  instance.id = busy->id();

  auto game = game_dir(instance.id);
  if (!game) return fail(game.error().message);
  std::error_code ec;
  fs::create_directories(*game, ec);
  if (ec) return fail(os_error_text(ec));
  if (auto saved = save_instance(instance); !saved) return fail(saved.error().message);

  return MarkedInstance{std::move(instance), std::move(*busy)};
}

Result<> mark_being_made(std::string_view id) {
  auto folder = instance_dir(id);
  if (!folder) return std::unexpected(folder.error());
  int fd =
      ::open((*folder / kBeingMade).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  return {};
}

Result<> clear_being_made(std::string_view id) {
  auto folder = instance_dir(id);
  if (!folder) return std::unexpected(folder.error());
  if (::unlink((*folder / kBeingMade).c_str()) != 0 && errno != ENOENT)
    return fail(os_error_text(errno));
  return {};
}

bool remove_unfinished_instance(const fs::path& instance_folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(instance_folder / kBeingMade, ec))) return false;
  fs::remove_all(instance_folder, ec);
  return true;
}

Result<Instance> new_instance(std::string_view name, std::string_view version,
                              std::string_view loader, std::string_view loader_version) {
  auto made = new_marked_instance(name, version, loader, loader_version, kJobNewInstance);
  if (!made) return std::unexpected(made.error());
  return std::move(made->instance);
}

// Marked first: a launch marks before its game starts and lets go only once
// the game is listed as running, so one of the two checks always sees it.
Result<> recycle_instance(std::string_view id) {
  constexpr std::string_view kBusy = "Close Minecraft before deleting this instance.";
  auto busy = mark_busy(id, "Moving it to the Trash");
  if (!busy) return fail(std::string(kBusy));
  if (is_running(id)) return fail(std::string(kBusy));
  return move_folder_to_trash(id);
}

Result<> recycle_marked_instance(const BusyGuard& busy) { return move_folder_to_trash(busy.id()); }

}  // namespace cv::mc
