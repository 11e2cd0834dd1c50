// The NBT reader and the server list read from "servers.dat": the real file,
// small hand-made ones, and damaged, hostile and deeply nested variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recents/nbt.hpp"
#include "recents/servers.hpp"
#include "support/files.hpp"
#include "unit/recents/nbt_writer.hpp"

namespace cv::recents {
namespace {

using namespace nbt;

// Keeps the order, so comparing the result also checks which entries were kept and in which
// sequence.
std::vector<std::string> addresses(const std::vector<ServerEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.address);
  return out;
}

// The file holds one server more than the reader keeps, so it covers the limit of six as well as
// names beyond ASCII and icons.
TEST(ServerList, ReadsTheGamesOwnFile) {
  auto data = test::fixture_text("nbt/servers.dat");
  ASSERT_FALSE(data.empty());
  auto entries = server_list_from_bytes(data);
  ASSERT_EQ(entries.size(), 6u);  // of seven
  EXPECT_EQ(addresses(entries),
            (std::vector<std::string>{"mc.nyaacat.com", "play.yck-network.org:25565",
                                      "play.minecraft.jp", "crafter.me", "mc.cloudgap.net",
                                      "play.mcndsj.com"}));
  EXPECT_EQ(entries[0].name, "nyaacat");
  EXPECT_EQ(entries[5].name, "Minecraft \xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8");
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.address);
    // The characters after the comma are the PNG signature in base64.
    EXPECT_TRUE(entry.icon.starts_with("data:image/png;base64,iVBORw0KGgo"));
  }
  EXPECT_EQ(to_compact(record_to_json(ServerEntry{"a", "b", ""})),
            R"({"name":"a","address":"b","icon":""})");
}

// Only the address is required. A blank or non-text name is replaced by the address, but a name
// with content keeps its outer blanks while the address loses its own. An unusable icon is dropped
// and the entry stays.
TEST(ServerList, EachItemNeedsAnAddressAndKeepsItsNameAndASafeIcon) {
  // Two lengths on either side of the limit, which counts the base64 text without the prefix added
  // to it. A is a valid base64 character, so length alone decides.
  std::string icon_63999(63'999, 'A'), icon_64000(64'000, 'A');
  struct Case {
    const char* name;
    json item;
    std::optional<ServerEntry> entry;
  };
  const Case cases[] = {
      {"blanks around ip, empty name",
       {{"ip", "  mc.example.net \t"}, {"name", ""}},
       ServerEntry{"mc.example.net", "mc.example.net", ""}},
      {"blank name", {{"ip", "a.net"}, {"name", "   "}}, ServerEntry{"a.net", "a.net", ""}},
      {"name kept with its blanks", {{"ip", "a.net"}, {"name", "  Hub  "}},
       ServerEntry{"  Hub  ", "a.net", ""}},
      {"name not a text", {{"ip", "a.net"}, {"name", 3}}, ServerEntry{"a.net", "a.net", ""}},
      {"icon of 63,999 bytes", {{"ip", "a.net"}, {"icon", icon_63999}},
       ServerEntry{"a.net", "a.net", "data:image/png;base64," + icon_63999}},
      {"icon of 64,000 bytes", {{"ip", "a.net"}, {"icon", icon_64000}},
       ServerEntry{"a.net", "a.net", ""}},
      {"icon with a quote", {{"ip", "a.net"}, {"icon", "iVBO\"><script>"}},
       ServerEntry{"a.net", "a.net", ""}},
      {"empty icon", {{"ip", "a.net"}, {"icon", ""}},
       ServerEntry{"a.net", "a.net", "data:image/png;base64,"}},
      {"icon not a text", {{"ip", "a.net"}, {"icon", nullptr}}, ServerEntry{"a.net", "a.net", ""}},
      {"no ip", {{"name", "Hub"}}, std::nullopt},
      {"blank ip", {{"ip", " \n"}}, std::nullopt},
      {"ip not a text", {{"ip", 5}}, std::nullopt},
      {"not an object", json::array({"a.net"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = server_entry_from_nbt(c.item);
    ASSERT_EQ(got.has_value(), c.entry.has_value());
    if (!got) continue;
    EXPECT_EQ(got->name, c.entry->name);
    EXPECT_EQ(got->address, c.entry->address);
    EXPECT_EQ(got->icon, c.entry->icon);
  }
}

TEST(ServerList, KeepsTheFirstSixUsableEntries) {
  std::vector<std::string> entries;
  for (int i = 1; i <= 8; ++i) {
    entries.push_back(server("s" + std::to_string(i) + ".net"));
    // The entry without an address comes after s2 and must not use up one of the six places, or s6
    // would be missing.
    if (i == 2) entries.push_back(compound(member(8, "name", text("no ip"))));
  }
  EXPECT_EQ(addresses(server_list_from_bytes(servers_file(entries))),
            (std::vector<std::string>{"s1.net", "s2.net", "s3.net", "s4.net", "s5.net", "s6.net"}));
}

// A value nested `levels` payloads below the root's: lists of one list each.
std::string nested(int levels) {
  std::string payload = be(7, 4);  // an int at the bottom
  std::uint8_t type = 3;
  // Starts at 1 because the int is a level already: nested(1) is the bare int and nested(32) wraps
  // it in 31 lists. The innermost list has element type 3, the ones around it type 9.
  for (int i = 1; i < levels; ++i) {
    payload = list(type, 1, payload);
    type = 9;
  }
  // The usable server comes after the deep member, so it is found only if the walk gets past that
  // member.
  return file(compound(member(type, "deep", payload) +
                       member(9, "servers", list(10, 1, server("a.net")))));
}

// One damaged spot anywhere empties the result, even when it lies outside the servers or after six
// good ones.
TEST(ServerList, DamageAnywhereGivesNoServers) {
  std::string good = servers_file({server("a.net"), server("b.net")});
  // Hands raw member bytes to servers_file along with a usable server. A count of 1 then means
  // that the bytes were accepted, and 0 that they spoiled the file.
  auto with = [](const std::string& before, std::vector<std::string> entries = {"a.net"}) {
    std::vector<std::string> servers;
    for (const auto& ip : entries) servers.push_back(server(ip));
    return servers_file(servers, before);
  };
  std::string nan_float = member(5, "f", be(0x7FC00000, 4));
  // Six usable entries, then one that only the walk past the rest reaches.
  auto seven_then = [](const std::string& last_members) {
    std::vector<std::string> servers;
    for (int i = 1; i <= 6; ++i) servers.push_back(server("s" + std::to_string(i) + ".net"));
    servers.push_back(compound(member(8, "ip", text("s7.net")) + last_members));
    return servers_file(servers);
  };
  std::string seven = seven_then("");
  // Six whole entries stand before the cut, and still none may be returned.
  std::string seven_cut = seven.substr(0, seven.size() - 6);
  // One entry of `values` values in all: itself, its ip, a list and its ints.
  auto with_long_entry = [](std::uint64_t values) {
    // Takes off the entry itself, its ip and the list: for 10 values there are 7 ints. The list's
    // count and the payloads must agree, or the case would fail for damage and not for the number
    // of values.
    auto ints = static_cast<std::int32_t>(values - 3);
    std::string payloads;
    for (std::int32_t i = 0; i < ints; ++i) payloads += be(static_cast<std::uint32_t>(i), 4);
    return servers_file(
        {compound(member(8, "ip", text("a.net")) + member(9, "ints", list(3, ints, payloads)))});
  };
  struct Case {
    const char* name;
    std::string data;
    std::size_t servers;
  };
  // The hostile counts aim at size arithmetic. 0x20000001 longs of 8 bytes come to 8 when cut to
  // 32 bits, exactly the bytes that follow, and 0x40000000 ints of 4 bytes come to 0. A length
  // check in 32 bits would let both through. An empty list may name an unknown type, as it has no
  // element to read.
  const Case cases[] = {
      {"whole", good, 2},
      {"a payload 32 levels deep", nested(32), 1},
      {"a payload 33 levels deep", nested(33), 0},
      {"a float that is not a number", with(nan_float), 1},
      {"cut short", good.substr(0, good.size() - 1), 0},
      {"cut inside the first entry", good.substr(0, 30), 0},
      {"empty", "", 0},
      {"two bytes", "\x0A\x00", 0},
      {"compressed with gzip", "\x1F\x8B\x08\x00" + good, 0},
      {"root not a compound", "\x09" + good.substr(1), 0},
      {"root name longer than the file", std::string("\x0A\xFF\xFF", 3) + "abc", 0},
      {"unknown tag type", with(member(13, "x", "")), 0},
      {"tag type 0 in a list", with(member(9, "l", list(0, 1, ""))), 0},
      {"hostile list count", with(member(9, "l", list(10, 0x7FFFFFFF, ""))), 0},
      {"hostile byte array", with(member(7, "b", be(0x7FFFFFFF, 4) + "abc")), 0},
      {"hostile int array", with(member(11, "i", be(0x40000000, 4) + "abcd")), 0},
      {"hostile long array", with(member(12, "l", be(0x20000001, 4) + "abcdefgh")), 0},
      {"string past the end", file(compound(member(8, "s", be(500, 2) + "abc"))), 0},
      {"servers not a list", file(compound(member(8, "servers", text("a.net")))), 0},
      {"no servers", file(compound("")), 0},
      {"servers a list of texts",
       file(compound(member(9, "servers", list(8, 1, text("a.net"))))), 0},
      {"negative servers count", file(compound(member(9, "servers", list(10, -5, "")))), 0},
      {"empty list of unknown type", with(member(9, "l", list(99, 0, ""))), 1},
      {"damage past the sixth usable entry", seven_then(member(13, "x", "")), 0},
      {"a seventh entry cut short", seven_cut, 0},
      {"an entry of as many values as a read builds", with_long_entry(kMostNbtValues), 1},
      {"an entry of one value more", with_long_entry(kMostNbtValues + 1), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server_list_from_bytes(c.data).size(), c.servers);
  }
}

// The last "servers" member counts whatever its type, so a text after a list leaves no servers.
// Later members under other names change nothing.
TEST(ServerList, ALaterServersMemberReplacesAnEarlierOne) {
  std::string first = member(9, "servers", list(10, 1, server("a.net")));
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"two lists", file(compound(first + member(9, "servers", list(10, 1, server("b.net"))))),
       {"b.net"}},
      {"a list, then a text", file(compound(first + member(8, "servers", text("b.net")))), {}},
      {"a list, then other members", file(compound(first + member(8, "other", text("b.net")))),
       {"a.net"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addresses(server_list_from_bytes(c.data)), c.addresses);
  }
}

// Walking past a payload accepts exactly what reading it accepts, and ends
// where the read ends.
TEST(NbtSkip, AgreesWithTheRead) {
  // One member for each tag type from 1 to 12, so a type whose size the skip gets wrong moves
  // every later position and shows.
  std::string every_tag =
      member(1, "b", be(0xFF, 1)) + member(2, "s", be(0x8000, 2)) + member(3, "i", be(1, 4)) +
      member(4, "l", be(1, 8)) + member(5, "f", be(0x3FC00000, 4)) + member(6, "d", be(1, 8)) +
      member(7, "ba", be(2, 4) + "xy") + member(8, "t", text("t")) +
      member(9, "li", list(3, 2, be(1, 4) + be(2, 4))) +
      member(10, "c", compound(member(1, "x", be(1, 1)))) + member(11, "ia", be(1, 4) + be(9, 4)) +
      member(12, "la", be(1, 4) + be(9, 8));
  // Mixes accepted and refused payloads. The substr(3) removes the root's type byte and the two
  // length bytes of its empty name, since both functions start at a payload and not at a file.
  const std::string payloads[] = {
      compound(every_tag),
      compound(every_tag).substr(0, 40),
      compound(member(9, "l", list(10, 0x7FFFFFFF, ""))),
      compound(member(9, "l", list(0, 1, ""))),
      compound(member(9, "l", list(99, 0, ""))),
      compound(member(13, "x", "")),
      compound(member(7, "b", be(0x7FFFFFFF, 4))),
      nested(32).substr(3),
      nested(33).substr(3),
  };
  for (const auto& payload : payloads) {
    SCOPED_TRACE(::testing::PrintToString(payload));
    std::size_t read_at = 0, skip_at = 0;
    // Set anew for each payload. Only the read is given a budget, so the two can be expected to
    // agree just for payloads that stay within it.
    std::uint64_t budget = kMostNbtValues;
    bool read = read_nbt_tag(payload, read_at, kTagCompound, 0, budget).has_value();
    EXPECT_EQ(skip_nbt_tag(payload, skip_at, kTagCompound, 0), read);
    // Positions are compared only after success; where a refused walk stops is left open.
    if (read) {
      EXPECT_EQ(skip_at, read_at);
    }
  }
}

// Numbers are big-endian and signed, so 0xFF in a byte is -1 and 0x8000 in a short is -32768.
// Values JSON cannot hold, such as infinity, become null.
TEST(ServerList, EveryTagReadsAsItsJsonValue) {
  std::string members =
      member(1, "b", be(0xFF, 1)) + member(2, "s", be(0x8000, 2)) +
      member(3, "i", be(0xFFFFFFFE, 4)) + member(4, "l", be(0x8000000000000000ull, 8)) +
      member(5, "f", be(0x3FC00000, 4)) +
      member(6, "d", be(0x7FF0000000000000ull, 8)) + member(7, "ba", be(2, 4) + "xy") +
      member(8, "t", text("caf\xC3\xA9 \xFF")) + member(9, "li", list(3, 2, be(1, 4) + be(2, 4))) +
      member(10, "c", compound(member(1, "x", be(1, 1)) + member(1, "x", be(2, 1)))) +
      member(11, "ia", be(1, 4) + be(9, 4)) + member(12, "la", be(1, 4) + be(9, 8));
  auto root = read_nbt_file(file(compound(members)));
  // Must hold before the lines below dereference root.
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)["b"], -1);
  EXPECT_EQ((*root)["s"], -32768);
  EXPECT_EQ((*root)["i"], -2);
  EXPECT_EQ((*root)["l"], std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ((*root)["f"], 1.5);
  EXPECT_TRUE((*root)["d"].is_null());  // infinity
  // The byte, int and long arrays are walked past but their contents are not kept, so each shows
  // up as null under its name.
  EXPECT_TRUE((*root)["ba"].is_null());
  // The stray 0xFF is replaced by U+FFFD, three bytes in UTF-8, while the valid text around it
  // stays.
  EXPECT_EQ((*root)["t"], "caf\xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ((*root)["li"], json::array({1, 2}));
  EXPECT_EQ((*root)["c"], json::object({{"x", 2}}));  // the later of a repeated name
  EXPECT_TRUE((*root)["ia"].is_null());
  EXPECT_TRUE((*root)["la"].is_null());
}

}  // namespace
}  // namespace cv::recents
