#pragma once
// The storage commands: the disk-use report, and clearing old logs, the
// download cache or unused game versions into the Trash. Both block their
// task on file walks; is_running takes the running-games lock per lookup,
// and the clean-up takes the getting-ready list's for one look before each
// item.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"

namespace cv::storage {

// StorageUsage with every object's keys in byte order. Never fails.
Result<json> storage_usage();

// what: "logs", "cache" or "versions". Each item is measured, then moved to
// the Trash on its own; answers the bytes of those that went. An item the
// Trash refuses stays and isn't counted. Nothing is cleared while any
// instance is getting ready or a new pack is being set up (its busy mark
// taken before its instance exists), and a job that begins midway stops the
// clean-up before the next item (the answer counts those that went).
// Failures: "Close Minecraft first." (only "cache" is cleared while a game
// runs), "Nothing to clear there.", "Something is still under way. Clean up
// once it's done."
Result<std::uint64_t> storage_clean(std::string what);

}  // namespace cv::storage
