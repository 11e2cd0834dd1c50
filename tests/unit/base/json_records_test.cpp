#include "base/json_records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/state_files.hpp"
#include "base/text.hpp"
#include "support/files.hpp"
#include "support/nested_json.hpp"
#include "support/temp_env.hpp"

namespace cv::test {
struct Pair {
  std::uint32_t count = 7;
  std::string label;
  std::optional<std::string> note;
};
}  // namespace cv::test
CV_RECORD(cv::test::Pair, count, label, note)

namespace cv {
namespace {

TEST(ParseStrict, RefusesWhatThePermissiveParserAccepts) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"a":1})", true},
      {" \t\r\n{\"a\":1} \n", true},
      {"\xEF\xBB\xBF{\"a\":1}", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":{"b":1,"b":1}})", false},
      {R"({"a":{"b":1},"c":{"b":1}})", true},
      {R"({"a":1} x)", false},
      {"", false},
      {"   ", false},
      {R"({"a":)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(ParseStrict, SentencesOfItsRefusals) {
  struct Case {
    const char* text;
    const char* message;  // a prefix of the sentence
  } cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", "a byte-order mark is not JSON"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":1,"b":2},"c":1,"c":2})", "duplicate field `b`"},
      {R"([{"a":1},{"a":2}])" "[", "[json.exception.parse_error.101] parse error at line 1, column 18"},
      // the whole text is read before a repeated key is reported
      {R"({"a":1,"a":2} x)", "[json.exception.parse_error.101] parse error at line 1, column 15"},
      {R"({"a":1,"a":2)", "[json.exception.parse_error.101]"},
  };
  for (const auto& c : cases) {
    auto got = parse_strict(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_TRUE(got.error().message.starts_with(c.message)) << c.text << ": " << got.error().message;
  }
}

TEST(JsonReaders, RefuseNestingPastTheLimitAndReadUpToIt) {
  test::TempEnv env;
  using Read = std::function<Result<json>(const std::string&)>;
  auto present = [](std::optional<json> value) -> Result<json> {
    if (!value) return fail("absent");
    return std::move(*value);
  };
  const std::string too_deep = "JSON nested deeper than 512 levels";
  struct Reader {
    const char* name;
    Read read;
    std::string refusal;
  } readers[] = {
      {"parse_strict", [](const std::string& t) { return parse_strict(t); }, too_deep},
      {"parse_json", parse_json, too_deep},
      {"parse_json_lenient", [&](const std::string& t) { return present(parse_json_lenient(t)); },
       "absent"},
      {"parse_json_lenient, second try",  // a raw tab in a string spoils the first
       [&](std::string t) { return present(parse_json_lenient(t.replace(t.find('0'), 1, "\"a\tb\""))); },
       "absent"},
      {"read_json_file",
       [&](const std::string& t) {
         test::write_file(env.root() / "deep.json", t);
         return present(read_json_file(env.root() / "deep.json"));
       },
       "absent"},
  };
  struct Depth {
    std::size_t levels;
    bool reads;
  } depths[] = {{300'000, false}, {kMaxJsonDepth + 1, false}, {kMaxJsonDepth, true}, {1, true}};
  for (const auto& reader : readers) {
    for (auto shape : {test::Nesting::arrays, test::Nesting::objects, test::Nesting::mixed}) {
      for (const auto& depth : depths) {
        SCOPED_TRACE(std::string(reader.name) + ", shape " + std::to_string(int(shape)) + ", " +
                     std::to_string(depth.levels) + " levels");
        auto got = reader.read(test::nested_json(depth.levels, shape));
        ASSERT_EQ(got.has_value(), depth.reads) << (got ? "" : got.error().message);
        if (got) EXPECT_EQ(test::depth_of(*got), depth.levels);
        else EXPECT_EQ(got.error().message, reader.refusal);
      }
    }
  }
}

TEST(ReadRecord, TypesFieldsStrictlyAndKeepsDefaults) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> count;  // nullopt: refused
    const char* error = "";
  } cases[] = {
      {R"({})", 7},
      {R"({"count":5,"other":[1,2]})", 5},
      {R"({"count":4294967295})", 4294967295u},
      {R"({"count":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"count":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
      {R"({"count":"5"})", std::nullopt, "invalid type: string \"5\", expected u32"},
      {R"({"label":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Pair"},
  };
  for (const auto& c : cases) {
    auto got = read_record<test::Pair>(*parse_strict(c.text));
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.text;
    if (got) EXPECT_EQ(got->count, *c.count);
    else EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(RecordToJson, WritesFieldsInOrderAndPrettyFormHasNoTrailingNewline) {
  test::Pair p{.count = 3, .label = "é\"", .note = std::nullopt};
  EXPECT_EQ(to_compact(record_to_json(p)), R"({"count":3,"label":"é\"","note":null})");
  EXPECT_EQ(to_pretty(record_to_json(p)), "{\n  \"count\": 3,\n  \"label\": \"é\\\"\",\n  \"note\": null\n}");
  EXPECT_EQ(to_pretty(ordered_json{{"a", ordered_json::array()}, {"b", ordered_json::object()}}),
            "{\n  \"a\": [],\n  \"b\": {}\n}");
}

}  // namespace
}  // namespace cv
