/*
 * Pins how strict JSON parsing, typed record reading and record writing behave. Text goes through
 * parse_strict, the parsed value through read_record into a sample struct, and record_to_json
 * turns such a struct back into JSON for the two printers. Error texts and printed forms are
 * compared exactly, so a change of wording or spacing fails here.
 */
#include "main/json_records.hpp"

#include <gtest/gtest.h>

namespace cv::test {
struct Pair {
  // Not zero, so that a field left at its default can be told from one that was read as 0.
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

TEST(ReadRecord, TypesFieldsStrictlyAndKeepsDefaults) {
  // 4294967295 is the largest value of 32 unsigned bits and is accepted; 4294967296 is refused
  // rather than wrapped to 0.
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
    // The parse result is dereferenced unchecked, so each text here must pass parse_strict; a
    // refusal then comes from read_record.
    auto got = read_record<test::Pair>(*parse_strict(c.text));
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.text;
    if (got) EXPECT_EQ(got->count, *c.count);
    else EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(RecordToJson, WritesFieldsInOrderAndPrettyFormHasNoTrailingNewline) {
  // The é stays as it is while the quote gains a backslash, and an empty optional is written as
  // null, not left out.
  test::Pair p{.count = 3, .label = "é\"", .note = std::nullopt};
  EXPECT_EQ(to_compact(record_to_json(p)), R"({"count":3,"label":"é\"","note":null})");
  EXPECT_EQ(to_pretty(record_to_json(p)), "{\n  \"count\": 3,\n  \"label\": \"é\\\"\",\n  \"note\": null\n}");
  EXPECT_EQ(to_pretty(ordered_json{{"a", ordered_json::array()}, {"b", ordered_json::object()}}),
            "{\n  \"a\": [],\n  \"b\": {}\n}");
}

}  // namespace
}  // namespace cv
