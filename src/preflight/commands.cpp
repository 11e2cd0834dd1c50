/*
 * Wraps the preflight check, the memory advice and the memory setting as commands that take an
 * instance id. Each passes a failure from the calls beneath on unchanged, so a reply is either
 * whole or an error.
 */
#include "preflight/commands.hpp"

#include "base/settings.hpp"
#include "mc/instance_store.hpp"
#include "preflight/memory_advice.hpp"

namespace cv::preflight {

Result<PreflightReply> preflight(const std::string& instance) {
  auto problems = run_preflight(instance);
  if (!problems) return std::unexpected(problems.error());
  return PreflightReply{std::move(*problems)};
}

Result<ordered_json> memory_advice(const std::string& instance) {
  auto advice = advise_memory(instance);
  if (!advice) return std::unexpected(advice.error());
  auto record = mc::load_instance(instance);
  if (!record) return std::unexpected(record.error());
  Settings settings = load_settings();
  // current is the instance's own figure and default the one in Settings, both as loaded; which of
  // them applies is not worked out here.
  return ordered_json{{"current", record->memory_mb},      {"default", settings.memory_mb},
                      {"mods", advice->mods},              {"recommended", advice->recommended},
                      {"shaders", advice->shaders},        {"system", advice->system}};
}

// The amount is clamped on the way in, so the saved figure can differ from the one asked for.
Result<> set_instance_memory(const std::string& instance, std::uint32_t memory_mb) {
  // Under the record's lock, so a last-played time written meanwhile survives.
  auto changed = mc::update_instance(
      instance, [&](mc::Instance& record) { record.memory_mb = clamp_instance_memory(memory_mb); });
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace cv::preflight
