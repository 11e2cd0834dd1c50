/*
 * Works out what would stop a launch or make it run badly, from the instance's record, its mods
 * folder and the settings. run_preflight reads the mods once, reports those the loader won't load
 * and gathers the rest in a ModSet that the other mod checks share. Each check appends to one list
 * of problems, and a last step moves the "stop" ones to the front. The ModSet points into the
 * vector of mods, so that vector must outlive it and not change.
 */
#include "preflight/checks.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <charconv>
#include <system_error>

#include "base/settings.hpp"
#include "base/unicode.hpp"
#include "base/words.hpp"
#include "mc/instance_store.hpp"
#include "mc/java_runtime.hpp"
#include "mc/loaders.hpp"
#include "platform/texts.hpp"
#include "preflight/memory_advice.hpp"
#include "preflight/mod_metadata.hpp"
#include "preflight/version_ranges.hpp"

namespace cv::preflight {
namespace {

struct RendererPair {
  std::string_view a, b, reason;
};

// Mods that take over the same part of the game; tested in this order.
constexpr std::array<RendererPair, 7> kRendererPairs{{
    {"optifabric", "sodium", "OptiFine and Sodium both replace Minecraft's renderer"},
    {"optifabric", "iris", "OptiFine and Iris both replace Minecraft's renderer and shaders"},
    {"optifine", "embeddium", "OptiFine and Embeddium both replace Minecraft's renderer"},
    {"optifine", "rubidium", "OptiFine and Rubidium both replace Minecraft's renderer"},
    {"optifine", "oculus", "OptiFine and Oculus both run shaders their own way"},
    {"rubidium", "embeddium", "Rubidium and Embeddium are two versions of the same mod"},
    {"canvas", "sodium", "Canvas and Sodium both replace Minecraft's renderer"},
}};

using Mods = std::vector<const ModMetadata*>;

// Never without members: id_groups makes a group from its first mod, so front() always has
// something to return.
struct IdGroup {
  std::string id;
  Mods members;  // in folder order
};

// What the mod checks look at, worked out once.
struct ModSet {
  // Borrowed, like the pointers in fitting and groups: the instance and the mods belong to
  // run_preflight.
  const mc::Instance& instance;
  Mods fitting;
  std::vector<IdGroup> groups;  // by first appearance

  // With several copies of a mod only the first in folder order is returned, so the renderer and
  // breaks checks judge by that one. Null when no fitting mod has the id.
  const ModMetadata* first_with_id(std::string_view id) const {
    for (const auto& group : groups)
      if (group.id == id) return group.members.front();
    return nullptr;
  }
};

ModRef ref(const ModMetadata& mod) { return {mod.file, mod.name}; }

// Leaves every fix empty; the check then fills in those that apply (off, pick, memory_mb or
// settings).
PreflightProblem problem(std::string_view level, std::string title, std::string detail) {
  return {std::string(level), std::move(title), std::move(detail), {}, std::nullopt, 0, false};
}

// A plain insertion sort: stable, and safe with mod_version_order, which
// mixes two keys and so need not be a strict weak order.
Mods sorted_by_version(Mods mods) {
  // j only falls, so the inner loop ends whatever mod_version_order answers, which std::sort would
  // not promise for such an order.
  for (std::size_t i = 1; i < mods.size(); ++i)
    for (std::size_t j = i; j > 0 && mod_version_order(*mods[j], *mods[j - 1]); --j)
      std::swap(mods[j], mods[j - 1]);
  return mods;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Looks through all installed mods, not only the fitting ones, since whether a mod fits depends on
// this result.
FitContext fit_context(const mc::Instance& instance, const std::vector<ModMetadata>& mods) {
  FitContext context;
  context.has_connector =
      std::any_of(mods.begin(), mods.end(), [](const auto& mod) { return mod.id == "connector"; });
  context.game_version = instance.version;
  auto version = parse_mod_version(instance.version);
  // A version that can't be parsed counts as new. 1.20.4 gives false, 1.20.5 true.
  context.new_enough = !version || compare_versions(*version, {{1, 20, 5}, false}) >= 0;
  return context;
}

std::vector<IdGroup> id_groups(const Mods& fitting) {
  std::vector<IdGroup> groups;
  for (const auto* mod : fitting) {
    // Mods without an id would all fall into one group and be reported as copies of each other.
    if (mod->id.empty()) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& group) { return group.id == mod->id; });
    if (it == groups.end())
      groups.push_back({mod->id, {mod}});
    else
      it->members.push_back(mod);
  }
  return groups;
}

void check_other_loaders(const mc::Instance& instance, const FitContext& context,
                         const std::vector<ModMetadata>& mods,
                         std::vector<PreflightProblem>& out) {
  std::string ours(mc::loader_display_name(instance.loader));
  for (const auto& mod : mods) {
    if (mod_fits_loader(instance.loader, context, mod.loaders)) continue;
    // front() has an element here: mod_fits_loader accepts a mod with no loaders, so such a mod
    // was skipped above. A mod made for several loaders is named by its first.
    std::string theirs(mc::loader_display_name(mod.loaders.front()));
    auto p = problem("warn", mod.name + " is a " + theirs + " mod",
                     "This is a " + ours + " instance, which can't load " + theirs +
                         " mods, so it does nothing here. Look for its " + ours +
                         " version on the Mods page.");
    p.off = {ref(mod)};
    out.push_back(std::move(p));
  }
}

// Keeps the last file in version order and offers the others to be switched off. Files a, b and c
// give "3 copies", "a, b and c are all in the mods folder", and off holds a and b; two files give
// "Two" and "are both".
void check_copies(const ModSet& set, std::vector<PreflightProblem>& out) {
  std::vector<const IdGroup*> copies;
  for (const auto& group : set.groups)
    if (group.members.size() >= 2) copies.push_back(&group);
  // Ordered by name regardless of case; equal names stay in order of first appearance.
  std::stable_sort(copies.begin(), copies.end(), [](const IdGroup* a, const IdGroup* b) {
    return lower_text(a->members.front()->name) < lower_text(b->members.front()->name);
  });
  for (const auto* group : copies) {
    Mods sorted = sorted_by_version(group->members);
    std::vector<std::string> files;
    for (const auto* mod : sorted) files.push_back(mod->file);
    std::string last = files.back();
    files.pop_back();
    bool two = sorted.size() == 2;
    std::string list = joined(files, ", ") + " and " + last + (two ? " are both" : " are all");
    std::string count = two ? "Two" : std::to_string(sorted.size());
    auto p = problem("stop", count + " copies of " + sorted.front()->name,
                     list + " in the mods folder. Minecraft won't start with more than one copy "
                            "of a mod.");
    // Stops one short of the end, so the last copy stays on.
    for (std::size_t i = 0; i + 1 < sorted.size(); ++i) p.off.push_back(ref(*sorted[i]));
    out.push_back(std::move(p));
  }
}

// Each pair found adds its own problem, so optifabric beside both sodium and iris gives two.
void check_renderers(const ModSet& set, std::vector<PreflightProblem>& out) {
  for (const auto& pair : kRendererPairs) {
    const auto* a = set.first_with_id(pair.a);
    const auto* b = set.first_with_id(pair.b);
    if (!a || !b) continue;
    auto p = problem("stop", a->name + " and " + b->name + " can't run together",
                     std::string(pair.reason) +
                         ", so the game won't start with both. Switch one off.");
    p.off = {ref(*a), ref(*b)};
    out.push_back(std::move(p));
  }
}

void check_breaks(const ModSet& set, std::vector<PreflightProblem>& out) {
  for (const auto* mod : set.fitting) {
    for (const auto& broken : mod->breaks) {
      const auto* other = set.first_with_id(broken.id);
      // A jar that names its own id among its breaks is not in conflict with itself.
      if (!other || other->file == mod->file) continue;
      // Only a definite match is reported; a range that can't be judged raises no problem.
      if (version_range_matches(other->version, broken.ranges) != RangeAnswer::matches) continue;
      auto p = problem("stop", mod->name + " doesn't work with " + other->name,
                       mod->name + " says it breaks " + other->name + " " + other->version +
                           ". Minecraft stops at \"Incompatible mods found\" while both are on.");
      // Both are listed as a way out, the broken mod before the one that declares the conflict.
      p.off = {ref(*other), ref(*mod)};
      out.push_back(std::move(p));
    }
  }
}

void check_minecraft(const ModSet& set, std::vector<PreflightProblem>& out) {
  const std::string& version = set.instance.version;
  for (const auto* mod : set.fitting) {
    if (mod->minecraft.empty()) continue;
    // The reverse of the breaks test: here only a definite mismatch counts, so an unclear range
    // lets the mod pass.
    if (version_range_matches(version, mod->minecraft) != RangeAnswer::does_not_match) continue;
    auto p = problem("stop", mod->name + " is for another Minecraft version",
                     "This copy needs Minecraft " + joined(mod->minecraft, " or ") +
                         ", and this instance is " + version + ". Pick a version made for " +
                         version + ", or switch it off.");
    p.off = {ref(*mod)};
    // Offers another version of the same mod beside switching it off.
    p.pick = ref(*mod);
    out.push_back(std::move(p));
  }
}

// Gives at most one memory problem, too much before too little. All amounts are in MiB. Without
// advice the check is skipped and the preflight goes on.
void check_memory(const mc::Instance& instance, const Settings& settings,
                  std::vector<PreflightProblem>& out) {
  std::uint64_t in_use = mc::memory_in_use(instance, settings);
  auto advice = advise_memory(instance.id);
  if (!advice) return;
  std::uint64_t system = advice->system;
  // Leaves 2048 MiB for the rest of the system: on 16384, using 15000 makes 17048 and warns, while
  // 14336 just passes. A system size of 0 skips this test.
  if (system != 0 && in_use + 2048 > system) {
    auto p = problem("warn", "More memory than this PC can spare",
                     instance.name + " may use " + memory_gb_text(in_use) + " of this PC's " +
                         memory_gb_text(system) + ". " +
                         std::string(platform::texts::kMemoryRunsOut));
    // The test for less than 2048 keeps the unsigned subtraction from wrapping round to a huge
    // number.
    std::uint64_t spare = system < 2048 ? 0 : system - 2048;
    // At least 1024, but never above the recommendation. A system of 16384 leaves 14336, so a
    // recommended 6144 is offered; a system of 2560 leaves 512, which is raised to 1024.
    p.memory_mb = std::min(std::max<std::uint64_t>(spare, 1024), advice->recommended);
    out.push_back(std::move(p));
  } else if (advice->mods >= 40 && 3 * in_use < 2 * advice->recommended) {
    // Reached with 40 mods or more and under two thirds of the recommendation. The products avoid
    // rounding: with 6144 recommended, 4095 warns (12285 < 12288) and 4096 does not.
    std::string count = std::to_string(advice->mods) +
                        (advice->shaders != 0 ? " mods and shader packs" : " mods");
    auto p = problem("warn", "Probably too little memory for " + count,
                     "It has " + memory_gb_text(in_use) + "; " +
                         memory_gb_text(advice->recommended) +
                         " is suggested. Too little makes the game freeze, or close with an "
                         "out-of-memory error.");
    p.memory_mb = advice->recommended;
    out.push_back(std::move(p));
  }
}

// The file the launch would start, found the way the launch finds it.
void check_java(const Settings& settings, std::vector<PreflightProblem>& out) {
  auto java = mc::players_java(settings.java_path);
  if (java.empty()) return;
  std::error_code ec;
  // With an error code the call doesn't throw; a path that can't be examined returns false and is
  // reported as missing.
  if (std::filesystem::is_regular_file(java, ec)) return;
  auto p = problem("stop", "The Java in Settings isn't there",
                   std::string(trim_space(settings.java_path)) +
                       " doesn't exist. Clear the Java path to use Mojang's Java.");
  p.settings = true;
  out.push_back(std::move(p));
}

}  // namespace

bool mod_fits_loader(std::string_view instance_loader, const FitContext& context,
                     const std::vector<std::string>& mod_loaders) {
  // Must come before the lookup, so that vanilla and mods without loader metadata pass whatever
  // find_loader says.
  if (mc::is_vanilla(instance_loader) || mod_loaders.empty()) return true;
  const mc::Loader* instance = mc::find_loader(instance_loader);
  // An instance loader that isn't known is taken to run no mod that names a loader.
  if (!instance) return false;
  const auto runs = mc::mods_it_runs(instance_loader, context.game_version);
  const bool forge_like =
      instance->kind == mc::LoaderKind::forge || instance->kind == mc::LoaderKind::neoforge;
  // One suitable loader is enough, and an unknown name in the list is passed over rather than
  // ruling the mod out.
  return std::any_of(mod_loaders.begin(), mod_loaders.end(), [&](const std::string& id) {
    const mc::Loader* made_for = mc::find_loader(id);
    if (!made_for) return false;
    // Compares addresses, not ids, so both lookups must point at the same loader entries.
    if (std::find(runs.begin(), runs.end(), made_for) != runs.end()) return true;
    // Connector runs Fabric and Quilt mods on Forge and NeoForge.
    if (forge_like && made_for->runs_fabric_mods && context.has_connector) return true;
    // Until 1.20.5 NeoForge's own mods carried a META-INF/mods.toml, which
    // the jar reading calls "forge".
    return instance->kind == mc::LoaderKind::neoforge && made_for->kind == mc::LoaderKind::forge &&
           !context.new_enough;
  });
}

// 1536 gives "1.5 GB". 1000 is 0.977 GB, which rounds to "1.0 GB" and is shortened to "1 GB".
std::string memory_gb_text(std::uint64_t mib) {
  // to_chars, unlike printf, ignores the locale that the window sets.
  char buffer[48];
  // 48 characters hold even the largest 64-bit amount, which has 17 digits before the point once
  // divided by 1024.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(mib) / 1024.0,
                           std::chars_format::fixed, 1)
                 .ptr;
  std::string text = std::string(buffer, end) + " GB";
  for (auto at = text.find(".0 GB"); at != std::string::npos; at = text.find(".0 GB", at))
    text.replace(at, 5, " GB");
  return text;
}

Result<std::vector<PreflightProblem>> run_preflight(std::string_view id) {
  auto instance = mc::load_instance(id);
  if (!instance) return std::unexpected(instance.error());
  auto dir = mc::game_dir(id);
  if (!dir) return std::unexpected(dir.error());
  Settings settings = load_settings();
  // Comes after both lookups, so a development instance with a bad record or folder still reports
  // the failure.
  if (!instance->dev.empty()) return std::vector<PreflightProblem>{};

  std::vector<ModMetadata> mods = read_mods_folder(*dir);
  FitContext context = fit_context(*instance, mods);
  std::vector<PreflightProblem> problems;
  check_other_loaders(*instance, context, mods, problems);

  // Filled in two steps because the groups are built from the fitting mods. A build for another
  // loader is thus not counted as a second copy.
  ModSet set{*instance, {}, {}};
  for (const auto& mod : mods)
    if (mod_fits_loader(instance->loader, context, mod.loaders)) set.fitting.push_back(&mod);
  set.groups = id_groups(set.fitting);
  check_copies(set, problems);
  check_renderers(set, problems);
  // The breaks lists and Minecraft ranges are judged only where the loader runs Fabric mods; on
  // other loaders neither check runs.
  bool fabric_like = mc::loader_runs_fabric_mods(instance->loader);
  if (fabric_like && !set.fitting.empty()) {
    check_breaks(set, problems);
    check_minecraft(set, problems);
  }
  check_memory(*instance, settings, problems);
  check_java(settings, problems);

  // Stable, so within "stop" and within the rest the problems keep the order in which the checks
  // ran.
  std::stable_partition(problems.begin(), problems.end(),
                        [](const auto& p) { return p.level == "stop"; });
  return problems;
}

}  // namespace cv::preflight
