#pragma once
// The one way events leave the backend. The transport in use (the window, the
// loopback test host, a unit test) installs the sink; emitting never fails.
// Thread-safe: a replaceable facility, called under its shared hold.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json_records.hpp"

namespace cv::inline base {

using EventSink = std::function<void(std::string_view event, const ordered_json& payload)>;

// Installs the sink and returns the previous one (empty when none).
EventSink set_event_sink(EventSink sink);

// Sends one event; without a sink, or when the sink throws, nothing happens.
void emit(std::string_view event, const ordered_json& payload);

// The fixed stages "progress" names, each written here once: the page
// matches some of them by their text. Ready, Stopped and Playing end the
// instance's busy time.
inline constexpr std::string_view kStageReady = "Ready";
inline constexpr std::string_view kStageStopped = "Stopped";
inline constexpr std::string_view kStagePlaying = "Playing";
inline constexpr std::string_view kStageStartingMinecraft = "Starting Minecraft";
inline constexpr std::string_view kStageCheckingDependencies = "Checking what the mods need";
inline constexpr std::string_view kStageAddingFabricApi = "Adding Fabric API";
inline constexpr std::string_view kStageAddingMods = "Adding mods";
inline constexpr std::string_view kStageCheckingGameFiles = "Checking game files";
inline constexpr std::string_view kStageDownloadingGameFiles = "Downloading game files";
inline constexpr std::string_view kStageDownloadingInstaller = "Downloading the installer";
inline constexpr std::string_view kStageCopyingFiles = "Copying files";
inline constexpr std::string_view kStageDownloadingUpdate = "Downloading the update";
inline constexpr std::string_view kStageBackingUpWorlds = "Backing up worlds";
inline constexpr std::string_view kStageDownloadingModpack = "Downloading the modpack";

// Every one of them.
inline constexpr std::string_view kStages[] = {
    kStageReady,
    kStageStopped,
    kStagePlaying,
    kStageStartingMinecraft,
    kStageCheckingDependencies,
    kStageAddingFabricApi,
    kStageAddingMods,
    kStageCheckingGameFiles,
    kStageDownloadingGameFiles,
    kStageDownloadingInstaller,
    kStageCopyingFiles,
    kStageDownloadingUpdate,
    kStageBackingUpWorlds,
    kStageDownloadingModpack,
};

// Sends "progress" {done, id, stage, total}; never fails.
void emit_progress(std::string_view id, std::string_view stage, std::uint64_t done,
                   std::uint64_t total);

}  // namespace cv::base
