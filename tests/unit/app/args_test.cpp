// Argument reading: kinds, refusals word for word, optional arguments and the
// raw bodies with their headers.
#include <gtest/gtest.h>

#include "calls.hpp"
#include "app/command_table.hpp"
#include "base/paths.hpp"
#include "support/temp_env.hpp"

namespace cv::app {
namespace {

using test::error;
using test::invoke;

// Builds the full refusal text around a cause. Key \"id\", command \"install_instance\" and cause
// \"invalid type: null, expected a string\" give \"invalid args `id` for command
// `install_instance`: invalid type: null, expected a string\".
std::string refused(const std::string& key, const std::string& command, const std::string& cause) {
  return "invalid args `" + key + "` for command `" + command + "`: " + cause;
}

// Wrong kinds through real rows: the reader's description names what it saw.
TEST(Arguments, WrongKindsAreRefusedWithTheReadersDescription) {
  // A complete, valid payload for login_poll. Each row below that uses it spoils one field, so the
  // refusal can only come from that field.
  const json poll = {{"deviceCode", "d"}, {"interval", 5}, {"expiresIn", 900}};
  // Takes the base by value, so a row changes its own copy and the shared payloads stay valid for
  // the next rows.
  auto with = [](json base, const char* key, json value) {
    base[key] = std::move(value);
    return base;
  };
  // The memoryMb rows probe the edges of u32: 4294967296 is 2^32, one more than fits, and -1 is
  // below the range, so both are an invalid value. 2.0 is a whole number but stored as floating
  // point, so it is an invalid type instead.
  const json memory = {{"instance", "a"}, {"memoryMb", 2048}};
  const json versions = {{"instance", "a"}, {"source", "s"}, {"project", "p"},
                         {"kind", "mod"},   {"current", ""}, {"crashed", false}};
  // The key is always the name of the argument, even when the fault lies deeper: the number 1
  // inside `files` is reported under \"files\", and a bad `cape` under \"look\".
  struct Case {
    const char* command;
    json args;
    const char* key;  // nullptr: accepted, then refused by the handler with the cause
    const char* cause;
  } cases[] = {
      {"install_instance", {{"id", 5}}, "id", "invalid type: integer `5`, expected a string"},
      {"install_instance", {{"id", nullptr}}, "id", "invalid type: null, expected a string"},
      {"install_instance",
       {{"id", json::array()}},
       "id",
       "invalid type: sequence, expected a string"},
      {"login_poll", with(poll, "interval", "5"), "interval",
       "invalid type: string \"5\", expected u64"},
      {"login_poll", with(poll, "expiresIn", -1), "expiresIn",
       "invalid value: integer `-1`, expected u64"},
      {"login_poll", with(poll, "interval", 1.5), "interval",
       "invalid type: floating point `1.5`, expected u64"},
      {"set_instance_memory", with(memory, "memoryMb", 4294967296ull), "memoryMb",
       "invalid value: integer `4294967296`, expected u32"},
      {"set_instance_memory", with(memory, "memoryMb", -1), "memoryMb",
       "invalid value: integer `-1`, expected u32"},
      {"set_instance_memory", with(memory, "memoryMb", 2.0), "memoryMb",
       "invalid type: floating point `2.0`, expected u32"},
      {"mod_versions", with(versions, "crashed", "true"), "crashed",
       "invalid type: string \"true\", expected a boolean"},
      {"mod_versions", with(versions, "crashed", 1), "crashed",
       "invalid type: integer `1`, expected a boolean"},
      {"update_mods",
       {{"instance", "a"}, {"files", "a"}},
       "files",
       "invalid type: string \"a\", expected a sequence"},
      {"update_mods",
       {{"instance", "a"}, {"files", {"a", 1}}},
       "files",
       "invalid type: integer `1`, expected a string"},
      // Read, then refused by the handler itself before it touches anything.
      {"update_mods", {{"instance", "a/b"}, {"files", json::array()}}, nullptr,
       "\"a/b\" can't be used as a name."},
      {"cosmetics_set", {{"look", nullptr}}, "look", "invalid type: null, expected struct Look"},
      {"cosmetics_set",
       {{"look", "cape"}},
       "look",
       "invalid type: string \"cape\", expected struct Look"},
      {"cosmetics_set",
       {{"look", {{"cape", 5}}}},
       "look",
       "invalid type: integer `5`, expected a string"},
      {"launch_instance",
       {{"id", "a"}, {"quick", "world"}},
       "quick",
       "invalid type: string \"world\", expected struct Quick"},
      {"launch_instance",
       {{"id", "a"}, {"quick", {{"server", 25565}}}},
       "quick",
       "invalid type: integer `25565`, expected a string"},
      {"search_mods",
       {{"source", "m"},
        {"query", ""},
        {"kind", "mod"},
        {"mcVersion", "1.21"},
        {"loader", "f"},
        {"offset", 0},
        {"sort", 3}},
       "sort",
       "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    // Without a key the cause is the handler's whole sentence, so it is compared bare, with no
    // \"invalid args\" text around it.
    auto expected = c.key ? error(refused(c.key, c.command, c.cause)) : error(c.cause);
    EXPECT_EQ(invoke(c.command, c.args), expected);
  }
}

// The handler hands back what it was given, so the answer shows whether a digit was lost on the
// way. 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double can
// hold exactly.
TEST(Arguments, U64TakesItsLargestValue) {
  // A row of its own: login_poll is built and would poll.
  const app::CommandTable table({command("u64_row", "test", app::Runs::Sync, args(u64("expiresIn")),
                                    [](std::uint64_t v) -> Result<std::uint64_t> { return v; })});
  EXPECT_EQ(invoke("u64_row", json{{"expiresIn", 18446744073709551615ull}}, {}, table),
            test::ok("18446744073709551615"));
}

// 4294967295 is 2^32 - 1, one below the value that the set_instance_memory row above sees refused;
// together they pin the upper limit from both sides.
TEST(Arguments, U32TakesItsLargestValue) {
  // A row of its own: set_instance_memory is built and would write.
  const app::CommandTable table(
      {command("u32_row", "test", app::Runs::Async, args(text("instance"), u32("memoryMb")),
               [](std::string, std::uint32_t mb) -> Result<std::uint32_t> { return mb; })});
  EXPECT_EQ(invoke("u32_row", json{{"instance", "a"}, {"memoryMb", 4294967295u}}, {}, table),
            test::ok("4294967295"));
}

// An array fills cape, wings and head in that order, and slots it doesn't reach stay null: [\"c\",
// \"w\"] leaves the head null. A null slot still counts as a place, so [\"c\", null, \"h\"] puts
// \"h\" on the head. In an object the order doesn't matter and an unknown key such as `other` is
// ignored.
TEST(Arguments, ALookIsAnObjectOrAnArrayOfUpToThreeSlots) {
  // A row of its own: cosmetics_set is built and would save.
  const app::CommandTable table({command("look_row", "test", app::Runs::Sync, args(look("look")),
                                    [](Look look) -> Result<Look> { return look; })});
  struct Case {
    json look;
    std::string answer;  // the look read, or the refusal's cause
    bool read;
  } cases[] = {
      {{{"cape", nullptr}, {"other", 1}}, R"({"cape":null,"wings":null,"head":null})", true},
      {{{"head", "crown"}}, R"({"cape":null,"wings":null,"head":"crown"})", true},
      {json::array(), R"({"cape":null,"wings":null,"head":null})", true},
      {{"c", nullptr, "h"}, R"({"cape":"c","wings":null,"head":"h"})", true},
      {{"c", "w"}, R"({"cape":"c","wings":"w","head":null})", true},
      {{"c", "w", "h", "x"}, "invalid length 4, expected struct Look with at most 3 elements",
       false},
      {{"c", 5}, "invalid type: integer `5`, expected a string", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.look.dump());
    // `answer` is used in two ways: as the JSON of the look when it was read, otherwise as the
    // cause to wrap under the key \"look\".
    EXPECT_EQ(invoke("look_row", json{{"look", c.look}}, {}, table),
              c.read ? test::ok(c.answer) : error(refused("look", "look_row", c.answer)));
  }
}

// The handler answers true only when no Quick arrived, so \"true\" shows that null became an
// absent value and not an empty Quick.
TEST(Arguments, NullQuickIsAccepted) {
  // A row of its own: launch_instance is built and would launch.
  const app::CommandTable table(
      {command("quick_row", "test", app::Runs::Async, args(text("id"), optional_quick("quick")),
               [](std::string, std::optional<Quick> quick) -> Result<bool> { return !quick; })});
  EXPECT_EQ(invoke("quick_row", json{{"id", "a"}, {"quick", nullptr}}, {}, table), test::ok("true"));
}

TEST(Arguments, PayloadThatIsNotAnObjectLacksEveryRequiredKey) {
  // The string \"id\" equals the key's name but is still no object holding that key, so it is
  // refused like the array, the number and null.
  for (const json& payload : {json::array(), json("id"), json(7), json(nullptr)}) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(invoke("install_instance", payload),
              error(refused("id", "install_instance",
                            "command install_instance missing required key id")));
  }
}

TEST(Arguments, ByteBodyRefusesRequiredAndOptionalArguments) {
  const std::string cause = "expected a value for key url but the IPC call used a bytes payload";
  EXPECT_EQ(invoke("open_url", test::bytes("https://a")),
            error(refused("url", "open_url", "command open_url " + cause)));
  // An empty byte body is still a byte body: it gets the same refusal as one with content, not the
  // \"missing required key\" text of an empty object.
  EXPECT_EQ(invoke("launch_instance", test::bytes("")),
            error(refused("id", "launch_instance",
                          "command launch_instance expected a value for key id but the IPC "
                          "call used a bytes payload")));
}

// Arguments are read one after another and reading stops at the first refusal. The last call shows
// it too: its payload also lacks expiresIn, but the answer speaks only of interval.
TEST(Arguments, TheFirstRefusedArgumentEndsTheCall) {
  // Two missing keys: the first in reading order is named.
  EXPECT_EQ(invoke("get_loader_versions", json::object()),
            error(refused("loader", "get_loader_versions",
                          "command get_loader_versions missing required key loader")));
  // A wrong first and a wrong second: only the first is described.
  EXPECT_EQ(invoke("get_loader_versions", json{{"loader", 1}, {"mcVersion", 2}}),
            error(refused("loader", "get_loader_versions",
                          "invalid type: integer `1`, expected a string")));
  // An accepted first, a refused second.
  EXPECT_EQ(invoke("login_poll", json{{"deviceCode", "d"}, {"interval", "5"}}),
            error(refused("interval", "login_poll", "invalid type: string \"5\", expected u64")));
}

TEST(Arguments, CommandsWithoutArgumentsTakeAnyPayload) {
  // A row of its own: the real ones without arguments get built and go online.
  const app::CommandTable table(
      {command("no_arguments", "test", app::Runs::Async, args(), []() -> Result<> { return {}; })});
  // Each payload is wrapped explicitly so that the list has one type and the variant holds either
  // JSON or bytes, as meant.
  for (const test::Payload& payload :
       {test::Payload(json::object()), test::Payload(json("x")), test::Payload(json(nullptr)),
        test::Payload(json{{"id", 5}}), test::Payload(test::bytes("\x01\x02"))}) {
    // A Result without a value is answered as the JSON text null, which is what a finished command
    // with nothing to say looks like.
    EXPECT_EQ(invoke("no_arguments", payload, {}, table), test::ok("null"));
    // `features` comes from the real table, so the rule is checked there as well as on the row
    // made for this test.
    EXPECT_EQ(invoke("features", payload), test::ok(R"({"curseforge":false})"));
  }
}

// A handler that records the values it was given.
struct Seen {
  std::string a;
  std::optional<std::string> b;
  std::optional<Quick> q;
  // Tells a call that never reached the handler (0) from one that did, which the default values of
  // the other fields could not.
  int runs = 0;
};
// Global because the probe handler captures nothing and its table outlives a single test. A test
// must reset it before a call whose effect it wants to read.
Seen seen;

const app::CommandTable& probe_table() {
  static const app::CommandTable table({
      command("probe", "test", app::Runs::Sync, args(text("a"), optional_text("b"), optional_quick("q")),
              [](std::string a, std::optional<std::string> b, std::optional<Quick> q) -> Result<> {
                // The old count is read before the whole record is replaced, so no value from an
                // earlier call survives but a second run would still show as 2.
                seen = {std::move(a), std::move(b), std::move(q), seen.runs + 1};
                return {};
              }),
      command("optional_only", "test", app::Runs::Sync, args(optional_text("b")),
              [](std::optional<std::string> b) -> Result<std::string> { return b.value_or("-"); }),
  });
  return table;
}

TEST(Arguments, OptionalArgumentsMissingOrNullAreAbsent) {
  struct Case {
    json args;
    // An empty string is a value: {\"b\": \"\"} must arrive as \"\", while a missing or null b
    // arrives as absent.
    std::optional<std::string> b;
    std::optional<std::string> world;
    // Kept apart from `world` because an empty object gives a Quick that is present but has no
    // world, while null gives no Quick at all.
    bool quick;
  } cases[] = {
      {{{"a", "x"}}, std::nullopt, std::nullopt, false},
      {{{"a", "x"}, {"b", nullptr}, {"q", nullptr}}, std::nullopt, std::nullopt, false},
      {{{"a", "x"}, {"b", ""}, {"q", json::object()}}, "", std::nullopt, true},
      {{{"a", "x"}, {"b", "y"}, {"q", {{"world", "Home"}}}, {"extra", 1}}, "y", "Home", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // Reset for each row, so that runs must be exactly 1 after the call.
    seen = {};
    EXPECT_EQ(invoke("probe", c.args, {}, probe_table()), test::ok("null"));
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(seen.a, "x");
    EXPECT_EQ(seen.b, c.b);
    EXPECT_EQ(seen.q.has_value(), c.quick);
    // The expectation above does not stop the test, so this guards the dereference when q is
    // absent.
    if (seen.q) {
      EXPECT_EQ(seen.q->world, c.world);
    }
  }
  // JSON that is not an object leaves optionals absent; a byte body refuses them.
  EXPECT_EQ(invoke("optional_only", json::array(), {}, probe_table()), test::ok("\"-\""));
  // Even a command whose only argument is optional refuses bytes, so a byte body is not treated as
  // an object with nothing in it.
  EXPECT_EQ(invoke("optional_only", test::bytes("b"), {}, probe_table()),
            error(refused("b", "optional_only",
                          "command optional_only expected a value for key b but the IPC call "
                          "used a bytes payload")));
  seen = {};
  // Both arguments are wrong, yet only a is named, and the count below confirms that the handler
  // never ran with half-read arguments.
  EXPECT_EQ(invoke("probe", json{{"a", 1}, {"b", 2}}, {}, probe_table()),
            error(refused("a", "probe", "invalid type: integer `1`, expected a string")));
  EXPECT_EQ(seen.runs, 0);
}

TEST(RawBodies, JsonPayloadGetsTheCommandsSentenceBeforeAnythingElse) {
  // The byte bodies reach real handlers, which may write to the data folder.
  test::TempEnv env;
  // Has to come after env, whose constructor points the environment at the fresh folders.
  reset_paths_for_tests();
  struct Case {
    const char* command;
    const char* sentence;
    const char* bytes_answer;  // a byte body reaches the handler
  } cases[] = {
      {"upload_skin", "No picture came through.", "That isn't a PNG picture."},
      {"add_to_library", "No picture came through.", "That isn't a 64 by 64 Minecraft skin."},
      {"import_skin_pack", "No file came through.", "That isn't a .zip file."},
      {"import_mrpack", "No file came through.", "That isn't a modpack file (.mrpack)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(invoke(c.command, json::object()), error(c.sentence));
    // A JSON field called body does not stand in for a byte body; the sentence is the same as for
    // an empty object.
    EXPECT_EQ(invoke(c.command, json{{"body", "x"}}), error(c.sentence));
    // These four bytes are only the start of the PNG signature, so no handler accepts them. Each
    // refuses in its own words, which shows that the bytes got past the body reader.
    EXPECT_EQ(invoke(c.command, test::bytes("\x89PNG")), error(c.bytes_answer));
  }
}

// Handlers that answer what the body reader decoded.
const app::CommandTable& raw_table() {
  // Built on first use and kept for the rest of the process. Its handlers store nothing, so unlike
  // the probe there is no state to reset between calls.
  static const app::CommandTable table({
      command("skin", "test", app::Runs::Sync, args(skin_picture()),
              [](SkinUpload u) -> Result<std::vector<std::string>> {
                // The picture's bytes are turned into text to fit in the JSON answer, which works
                // because the test sends the plain letters \"png\" and the reader does not check
                // the format.
                return std::vector<std::string>{std::string(u.png.begin(), u.png.end()), u.variant};
              }),
      command("library", "test", app::Runs::Sync, args(library_picture()),
              [](LibrarySkin s) -> Result<std::vector<std::string>> {
                // The order here is picture, pack, name, and the expected arrays below depend on
                // it.
                return std::vector<std::string>{std::string(s.png.begin(), s.png.end()), s.pack,
                                                s.name};
              }),
      command("pack", "test", app::Runs::Sync, args(skin_pack_archive()),
              [](SkinPackUpload p) -> Result<std::string> { return p.name; }),
      command("mrpack", "test", app::Runs::Sync, args(pack_archive()),
              [](PackUpload p) -> Result<std::uint64_t> { return p.archive.size(); }),
  });
  return table;
}

// Header names match in any case but only as a whole, so x-names is not x-name. Values are taken
// exactly: \"SLIM\" and \"slim \" are not \"slim\" and fall back to classic. A value with a byte
// outside ASCII, a newline or 0x7f counts as a missing header, while tab, space and ~ are kept.
TEST(RawBodies, HeadersAreLookedUpInAnyCaseAndCountOnlyAsText) {
  using H = std::vector<app::CallHeader>;
  struct Case {
    const char* command;
    H headers;
    // JSON text in raw strings: the \\t in an answer is the two-character JSON escape, while the
    // header it comes from holds a real tab. For \"pack\", a missing or unusable x-name gives
    // \"Skin pack\", but an empty one is kept as an empty name.
    const char* answer;
  } cases[] = {
      {"skin", {}, R"(["png","classic"])"},
      {"skin", {{"x-variant", "slim"}}, R"(["png","slim"])"},
      {"skin", {{"X-Variant", "slim"}}, R"(["png","slim"])"},
      {"skin", {{"x-variant", "SLIM"}}, R"(["png","classic"])"},
      {"skin", {{"x-variant", "slim "}}, R"(["png","classic"])"},
      {"skin", {{"x-variant", "wide"}}, R"(["png","classic"])"},
      {"library", {}, R"(["png","",""])"},
      {"library",
       {{"x-pack", "My skins"}, {"X-NAME", "Steve\tTwo"}},
       R"(["png","My skins","Steve\tTwo"])"},
      {"library", {{"x-pack", "caf\xC3\xA9"}, {"x-name", "a\nb"}}, R"(["png","",""])"},
      {"library", {{"x-name", "~ !"}, {"x-pack", "\x7f"}}, R"(["png","","~ !"])"},
      {"pack", {}, R"("Skin pack")"},
      {"pack", {{"x-name", ""}}, R"("")"},
      {"pack", {{"x-name", "Heroes"}}, R"("Heroes")"},
      {"pack", {{"x-name", "H\xC3\xA9roes"}}, R"("Skin pack")"},
      {"pack", {{"x-names", "Heroes"}}, R"("Skin pack")"},
  };
  for (const auto& c : cases) {
    // The row's index names the case, since headers may hold unprintable bytes. The subtraction
    // works only while c is a reference into the array; a copy would have an unrelated address.
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(&c - cases));
    EXPECT_EQ(invoke(c.command, test::bytes("png"), c.headers, raw_table()), test::ok(c.answer));
  }
  // The answer is the body's length, so \"12345\" gives 5, and the x-name header changes nothing
  // for this reader.
  EXPECT_EQ(invoke("mrpack", test::bytes("12345"), {{"x-name", "n"}}, raw_table()), test::ok("5"));
  // The reader passes an empty byte body on as an archive of 0 bytes; it only refuses a body that
  // isn't bytes.
  EXPECT_EQ(invoke("mrpack", test::bytes(""), {}, raw_table()), test::ok("0"));
}

}  // namespace
}  // namespace cv::app
