#pragma once
// The machine's graphics adapters as the kernel lists them under
// /sys/class/drm, named from the PCI id database where one is installed.
// Blocking file reads; no locks. The roots are parameters so tests can point
// them at a fake tree.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cv::gpu {

struct GpuSources {
  std::filesystem::path drm = "/sys/class/drm";
  // Tried in order; the first that opens is used.
  std::vector<std::filesystem::path> pci_ids = {"/usr/share/misc/pci.ids",
                                                "/usr/share/hwdata/pci.ids"};
};

struct GpuAdapter {
  std::string name;
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  bool boot_vga = false;  // the adapter the firmware brought the display up on
  // Tells two adapters apart: the PCI device folder the card belongs to.
  std::filesystem::path identity;
};

inline constexpr std::uint16_t kVendorNvidia = 0x10de;

// Every "cardN" with a PCI device, in card number order. Cards without a PCI
// vendor (firmware framebuffers, virtual render drivers) are software adapters
// and are left out, as are connector entries such as "card0-HDMI-A-1".
std::vector<GpuAdapter> list_adapters(const GpuSources& sources = {});

// "{vendor} {device}" from the id database, "{vendor} Device {dddd}" when only
// the vendor is listed, else a plain vendor name with the ids.
std::string adapter_name(std::uint16_t vendor, std::uint16_t device,
                         const std::vector<std::filesystem::path>& pci_ids);

// Text read from sysfs or the id database, without zero characters at its end
// and white space around it.
std::string trim_name(std::string text);

}  // namespace cv::gpu
