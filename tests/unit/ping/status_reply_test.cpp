// The status exchange's bytes and what is kept of a server's answer.
#include <gtest/gtest.h>

#include <string>

#include "ping/status_reply.hpp"
#include "ping/varint.hpp"

namespace cv::ping {
namespace {

TEST(VarInt, WritesAndReadsEveryLength) {
  struct Case {
    std::uint32_t value;
    std::string bytes;
  };
  // Seven bits go into each byte, lowest first, and the top bit says that more follow. 25565 is 93
  // + 71 * 128 + 1 * 16384, which gives DD, C7 and 01. The values around 2^7 and 2^21 sit where
  // the length grows by a byte.
  const Case cases[] = {
      {0, std::string("\x00", 1)},
      {1, "\x01"},
      {127, "\x7F"},
      {128, "\x80\x01"},
      {25565, "\xDD\xC7\x01"},
      {2'097'151, "\xFF\xFF\x7F"},
      {2'097'152, "\x80\x80\x80\x01"},
      {0x7FFFFFFF, "\xFF\xFF\xFF\xFF\x07"},
      {0xFFFFFFFF, "\xFF\xFF\xFF\xFF\x0F"},  // -1 as the protocol writes it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    write_varint(out, c.value);
    EXPECT_EQ(out, c.bytes);
    std::size_t at = 0;
    // The bytes after the number must be left alone: the reader stops at the first byte without
    // the top bit and leaves the position just behind it.
    auto back = read_varint(c.bytes + "rest", at);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.value);
    EXPECT_EQ(at, c.bytes.size());
  }
}

TEST(VarInt, RefusesAFifthByteWithMoreToComeAndAnEndedInput) {
  struct Case {
    std::string bytes;
    std::string_view error;
  };
  // Five bytes are enough for 32 bits, so a fifth byte with its top bit set is refused whatever
  // follows. An input that ends earlier has its own text, which tells a cut number from a bad one.
  const Case cases[] = {
      {"\x80\x80\x80\x80\x80\x01", "bad number"},
      {"\xFF\xFF\xFF\xFF\xFF", "bad number"},
      {"", "failed to fill whole buffer"},
      {"\x80\x80", "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    std::size_t at = 0;
    auto got = read_varint(c.bytes, at);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(StatusPackets, HandshakeCarriesProtocolHostPortAndStatusThenTheRequest) {
  // 0x15 counts the 21 bytes after it: id 0, FF 05 for protocol 767, the 14-byte host with its
  // length, port 25565 with the high byte first, and state 1. The last two bytes are the request,
  // a packet of length 1 holding just id 0.
  std::string expected("\x15\x00\xFF\x05\x0Emc.example.net\x63\xDD\x01"
                       "\x01\x00", 24);
  EXPECT_EQ(status_request("mc.example.net", 25565), expected);
  // Nine bytes follow the length: id 1 and an eight-byte number, here 42, high byte first.
  EXPECT_EQ(ping_packet(), std::string("\x09\x01\x00\x00\x00\x00\x00\x00\x00\x2A", 10));
}

// A packet as read_status_json takes it, with the outer length already removed: id 0, the length
// of the JSON, the JSON.
std::string body(std::string_view json) {
  std::string out(1, '\0');
  write_varint(out, static_cast<std::uint32_t>(json.size()));
  return out.append(json);
}

TEST(StatusPackets, ReadsTheJsonOrSaysWhatIsWrong) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // Both texts are balanced and differ in depth alone, so the refusal of the 200 levels comes from
  // a bound on nesting that 100 levels stay within.
  std::string fine(100, '[');
  fine += std::string(100, ']');
  struct Case {
    const char* name;
    std::string body;
    std::string error;  // empty: reads
  };
  // Broken numbers keep the varint reader's own text, while a length that does not fit the packet
  // or a text that does not parse becomes "A strange answer". In the row past the packet, five
  // bytes are claimed and two are there.
  const Case cases[] = {
      {"plain", body(R"({"a":1})"), ""},
      {"nested within the bound", body(fine), ""},
      {"packet id runs out", std::string("\x80", 1), "failed to fill whole buffer"},
      {"packet id too long", std::string("\xFF\xFF\xFF\xFF\xFF", 5), "bad number"},
      {"no length", std::string(1, '\0'), "failed to fill whole buffer"},
      {"length too long", std::string("\x00\x80\x80\x80\x80\x80", 6), "bad number"},
      {"text past the packet", std::string("\x00\x05{}", 4), "A strange answer"},
      {"negative length", std::string("\x00\xFF\xFF\xFF\xFF\x0F{}", 8), "A strange answer"},
      {"not JSON", body("{\"a\":"), "A strange answer"},
      {"nested too deep", body(deep), "A strange answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_status_json(c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

TEST(StatusAnswer, FormattingCodesAndWhiteSpaceLeaveTheWords) {
  struct Case {
    json component;
    std::string text;
  };
  // A "§" takes the next character with it, runs of white space become one space, and the ends are
  // trimmed. The items are joined before the codes are removed: the array becomes "§x§§é§y", where
  // the pairs §x, §§ and §y go and "é" stays. Numbers, booleans and null add no text.
  const Case cases[] = {
      {json::parse(R"({"text":"§aHello\n","extra":[{"text":"  §lWorld"}]})"), "Hello World"},
      // A code may span two items: only what no "§" swallows is left.
      {json::parse(R"(["§", "x§", "§é§", "y"])"), "é"},
      {json::parse(R"({"text":"a\u00a0\u2003b\tc  "})"), "a b c"},
      {json::parse(R"({"extra":[1, true, null, {"text":"only"}]})"), "only"},
      {json(nullptr), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component.dump());
    EXPECT_EQ(strip_formatting_codes(c.component), c.text);
  }
}

TEST(StatusAnswer, KeepsWholeCountsAndCutsTexts) {
  auto status = json::parse(R"({
    "players": {"online": 12, "max": 9223372036854775807},
    "version": {"name": "Velocity 3.3.0 (1.7.2-1.21.1) and a long tail of names"}
  })");
  std::string long_text;
  // 130 characters of two bytes each, so a cut by bytes and one by characters give different
  // sizes.
  for (int i = 0; i < 130; ++i) long_text += "\xC3\xA9";
  status["description"] = long_text;
  auto result = ping_result(status, 31);
  EXPECT_EQ(result.online, 12);
  EXPECT_EQ(result.max, 9223372036854775807);
  EXPECT_EQ(result.ms, 31u);
  // The first 40 characters of the name.
  EXPECT_EQ(result.version, "Velocity 3.3.0 (1.7.2-1.21.1) and a long");
  EXPECT_EQ(result.motd.size(), 240u);  // 120 two-byte characters

  struct Case {
    const char* players;
    std::int64_t online;
  };
  // A count is kept if it is a whole number that fits 64 signed bits, negative ones included. 3.0
  // is a fraction type, and the second row is one above the largest value; both become 0, with no
  // rounding or clamping.
  const Case cases[] = {
      {R"({"online": 3.0})", 0},
      {R"({"online": 9223372036854775808})", 0},
      {R"({"online": -4})", -4},
      {R"({"online": "5"})", 0},
      {R"([1, 2])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    // The version's name has the wrong type and the description is missing; both must give empty
    // texts, not an error.
    json one = {{"players", json::parse(c.players)}, {"version", {{"name", 5}}}};
    auto got = ping_result(one, 0);
    EXPECT_EQ(got.online, c.online);
    EXPECT_EQ(got.max, 0);
    EXPECT_EQ(got.version, "");
    EXPECT_EQ(got.motd, "");
  }
}

TEST(StatusAnswer, SerialisesInFieldOrder) {
  PingResult result{1, 20, 5, "Hi", "1.21"};
  // Sorted keys would put "max" first, so this also catches an object that loses the order of the
  // fields.
  EXPECT_EQ(to_compact(record_to_json(result)),
            R"({"online":1,"max":20,"ms":5,"motd":"Hi","version":"1.21"})");
}

}  // namespace
}  // namespace cv::ping
