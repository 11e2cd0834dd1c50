#pragma once
// The commands of the checks before Play and of instance memory. Each runs
// as a task and blocks it for its file work; set_instance_memory holds the
// lock of the instance's record file for its change.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"
#include "preflight/checks.hpp"

namespace cv::preflight {

// {"problems": [...]}. Failures: run_preflight's.
Result<PreflightReply> preflight(const std::string& instance);

// {"current", "default", "mods", "recommended", "shaders", "system"}, keys in
// byte order. Failures: advise_memory's, load_instance's.
Result<ordered_json> memory_advice(const std::string& instance);

// Stores the instance's own amount, clamped to 1024..65536 (0: follow the
// settings), changing nothing else of the record. Failures: load_instance's,
// the write's.
Result<> set_instance_memory(const std::string& instance, std::uint32_t memory_mb);

}  // namespace cv::preflight
