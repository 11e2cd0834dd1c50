#pragma once
// Creating an instance from the player's four choices, marking one as still
// being made, and moving one to the Trash when it is idle. Blocking file work
// on the calling thread or task; recycle_instance takes the running-games and
// getting-ready locks only for their lookups, never across the move.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "mc/instance.hpp"
#include "mc/preparation.hpp"

namespace cv::mc {

// The id a display name gives before it is made unique: lower-cased, every
// character but an ASCII letter or digit turned into "-", runs of "-" joined
// and none at the ends, at most 40 characters; "instance" when nothing is left.
std::string instance_id_base(std::string_view name);

// The first of base, base-2, base-3, ... that is none of the taken names, in
// one pass over them.
std::string first_free_id(std::string_view base, const std::vector<std::string>& taken);

// The name that is stored: trimmed, cut to 48 characters; when nothing is
// left, the loader's display name, a space and the version.
std::string instance_display_name(std::string_view name, std::string_view loader,
                                  std::string_view version);

// A new instance and its busy mark, taken before its folder was made: a job
// that fills the instance holds it until the instance is whole.
struct MarkedInstance {
  Instance instance;
  BusyGuard busy;
};

// Makes the record, its folder and game directory; claims a free id with an
// exclusive mkdir, so two creations at once never share a folder, and marks
// it busy first, so no delete or launch finds it half made. New instances are
// made through play::new_ready_instance, which adds the client mod; this is
// its first half.
// Failures: check_name's refusals, "Pick a mod loader.", the file system's text.
// job names the mark (mark_busy_as).
Result<MarkedInstance> new_marked_instance(std::string_view name, std::string_view version,
                                           std::string_view loader,
                                           std::string_view loader_version,
                                           std::string_view job);

// The job name of a new instance that no job fills.
inline constexpr std::string_view kJobNewInstance = "Setting up a new instance";

// new_marked_instance with the mark let go at once.
Result<Instance> new_instance(std::string_view name, std::string_view version,
                              std::string_view loader, std::string_view loader_version);

// The file in an instance folder that says the instance is still being made
// (a modpack's files, an import's or a move's copy): a launcher killed in
// between leaves it, and the next start removes the half-made instance.
inline constexpr std::string_view kBeingMade = ".being-made";

// Puts kBeingMade in the instance's folder. Failures: instance_dir's refusal,
// the system's text.
Result<> mark_being_made(std::string_view id);

// Takes kBeingMade away; none there is no failure. Failures: instance_dir's
// refusal, the system's text.
Result<> clear_being_made(std::string_view id);

// Removes the instance folder when it holds kBeingMade; answers whether it did.
// Call at start, before any command runs: then nothing is being made.
bool remove_unfinished_instance(const std::filesystem::path& instance_folder);

// Marks the instance busy while its folder goes to the Trash, so no job
// starts in it meanwhile.
// Failures: "Close Minecraft before deleting this instance." (a game runs or
// a job holds the mark), "That instance no longer exists.", instance_dir's
// refusal, the Trash's sentence.
Result<> recycle_instance(std::string_view id);

// The move to the Trash by the job that holds the instance's mark (a new
// instance whose copy failed). Failures: recycle_instance's but the first.
Result<> recycle_marked_instance(const BusyGuard& busy);

}  // namespace cv::mc
