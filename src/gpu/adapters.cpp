/*
 * Finds the graphics cards in the DRM folder, reads their PCI ids and gives them readable names.
 * list_adapters gathers and sorts the cards, drops those without readable ids or with a device
 * already listed, and asks adapter_name for the text, which look_up searches for in the id
 * database. Sysfs values and database lines go through the same helpers, parse_hex16 and
 * trim_name, and a failed read or parse travels up as an empty optional. Nothing is cached: each
 * call reads the files again.
 */
#include "gpu/adapters.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/regular_file.hpp"

namespace cv::gpu {
namespace {

// sysfs states 4096 bytes for every attribute; the ones read hold a few.
constexpr std::uint64_t kLargestAttribute = 64 << 10;

std::optional<std::string> read_text(const std::filesystem::path& path) {
  return read_regular_file(path, kLargestAttribute);
}

std::optional<std::uint16_t> parse_hex16(std::string_view text) {
  // from_chars takes no "0x" in base 16, so the prefix goes first: "0x10de" becomes "10de". Four
  // digits are the most that 16 bits hold.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops quietly at the first character that is no digit: "10dg" would pass as 0x10d
  // if end were not checked.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> read_id(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  // A sysfs value ends with a line break, which parse_hex16 would refuse.
  return parse_hex16(trim_name(std::move(*text)));
}

// "card" followed by digits only; connectors ("card0-DP-1") and render nodes are not adapters.
std::optional<unsigned> card_number(const std::string& name) {
  if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
  unsigned number = 0;
  auto [end, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), number);
  // "card12" gives 12. In "card0-DP-1" parsing stops at the "-", short of the end, and a number
  // too large for unsigned sets ec.
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return number;
}

std::string plain_vendor(std::uint16_t vendor) {
  switch (vendor) {
    case 0x8086: return "Intel graphics";
    case 0x1002:
    case 0x1022: return "AMD graphics";
    case kVendorNvidia: return "NVIDIA graphics";
    default: return "Graphics adapter";
  }
}

std::string hex4(std::uint16_t value) {
  // Room for four digits and the closing zero. Small values are padded: 0x2f gives "002f", as ids
  // are written in the database.
  char text[5];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
  return text;
}

// Reads "vvvv  Vendor" lines and the "\tdddd  Device" lines below them.
// Subsystem lines ("\t\t") are skipped; the class section ("C xx") ends the search.
struct IdNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;
};

// Device ids mean something only below their vendor, so the vendor line must be found first. In
// "\t1234  Some Card" the tab is at 0, the id at 1 to 4, a space at 5, and the name is cut from 6
// and trimmed. A vendor found without the device leaves only device empty, which adapter_name
// words differently.
IdNames look_up(std::istream& in, std::uint16_t vendor, std::uint16_t device) {
  IdNames names;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("C ")) break;
    if (line[0] != '\t') {
      if (names.vendor) break;  // past our vendor's devices
      // A line that doesn't start with four hexadecimal digits parses to nothing, and an empty
      // optional equals no id.
      if (line.size() > 6 && parse_hex16(std::string_view(line).substr(0, 4)) == vendor &&
          line[4] == ' ')
        names.vendor = trim_name(line.substr(5));
      continue;
    }
    if (!names.vendor || line.size() < 7 || line[1] == '\t') continue;
    if (parse_hex16(std::string_view(line).substr(1, 4)) == device && line[5] == ' ') {
      names.device = trim_name(line.substr(6));
      break;
    }
  }
  return names;
}

}  // namespace

std::string trim_name(std::string text) {
  auto is_blank = [](unsigned char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
  };
  auto begin = std::find_if_not(text.begin(), text.end(), is_blank);
  // The backward search stops at begin, so a text of blanks alone gives an empty string. base()
  // turns the reverse position into the one just past the last character kept.
  auto end = std::find_if_not(text.rbegin(), std::string::reverse_iterator(begin), is_blank).base();
  return std::string(begin, end);
}

std::string adapter_name(std::uint16_t vendor, std::uint16_t device,
                         const std::vector<std::filesystem::path>& pci_ids) {
  for (const auto& path : pci_ids) {
    std::ifstream in(path);
    if (!in) continue;
    auto names = look_up(in, vendor, device);
    if (names.vendor && names.device) return *names.vendor + " " + *names.device;
    if (names.vendor) return *names.vendor + " Device " + hex4(device);
    // This database opened but doesn't list the vendor. The later ones aren't asked, and the name
    // falls back to the form "Intel graphics [8086:1234]".
    break;
  }
  return plain_vendor(vendor) + " [" + hex4(vendor) + ":" + hex4(device) + "]";
}

std::vector<GpuAdapter> list_adapters(const GpuSources& sources) {
  std::vector<std::pair<unsigned, std::filesystem::path>> cards;
  std::error_code ec;
  // An error ends the loop without throwing: a missing folder gives an empty list, and a failure
  // midway keeps the cards found so far.
  for (std::filesystem::directory_iterator it(sources.drm, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (auto number = card_number(it->path().filename().string()))
      cards.emplace_back(*number, it->path());
  }
  // Folders are read in no fixed order. Sorting by number puts card2 before card10, which sorting
  // by name would not.
  std::sort(cards.begin(), cards.end());

  std::vector<GpuAdapter> adapters;
  for (const auto& [number, card] : cards) {
    auto device_dir = card / "device";
    auto vendor = read_id(device_dir / "vendor");
    auto device = read_id(device_dir / "device");
    if (!vendor || !device) continue;
    std::error_code canonical_ec;
    // Resolving links gives two cards of the same device an equal identity, and the lower-numbered
    // one is kept. If resolving fails, the card's own path stands in.
    auto identity = std::filesystem::canonical(device_dir, canonical_ec);
    if (canonical_ec) identity = device_dir;
    bool seen = std::any_of(adapters.begin(), adapters.end(),
                            [&](const GpuAdapter& a) { return a.identity == identity; });
    if (seen) continue;
    // A card without this attribute is still listed, with boot_vga false.
    auto boot = read_text(device_dir / "boot_vga");
    adapters.push_back(GpuAdapter{
        .name = adapter_name(*vendor, *device, sources.pci_ids),
        .vendor = *vendor,
        .device = *device,
        .boot_vga = boot && trim_name(*boot) == "1",
        .identity = identity,
    });
  }
  return adapters;
}

}  // namespace cv::gpu
