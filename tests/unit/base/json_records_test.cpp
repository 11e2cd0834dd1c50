/*
 * Runs JSON texts through the readers and checks what they accept, the wording of their refusals,
 * the order of keys, and the limits on nesting and on the number of values. Some readers answer
 * with a message and others only with nothing, so every_reader wraps both kinds in one signature
 * and the limit tests can give them the same text. The closing tests turn parsed JSON into a
 * record and a record back into text, with Pair as the sample.
 */
#include "base/json_records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/state_files.hpp"
#include "base/text.hpp"
#include "support/files.hpp"
#include "support/nested_json.hpp"
#include "support/temp_env.hpp"

namespace cv::test {
// The default of 7 is neither zero nor a value used in the tables, so a kept default can be told
// from a field that was read or zeroed. A null is refused for label, while an empty note is
// written as null.
struct Pair {
  std::uint32_t count = 7;
  std::string label;
  std::optional<std::string> note;
};
}  // namespace cv::test
CV_RECORD(cv::test::Pair, count, label, note)

namespace cv {
namespace {

// A key may come back in a sibling object but not within one object: {"a":{"b":1},"c":{"b":1}}
// passes and {"a":{"b":1,"b":1}} does not, even though both values are equal. Whitespace around
// the value is accepted, but text holding nothing else is refused.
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

// With two repeats in one text, the one met first is named: `b` inside x comes before the second
// `c`. Columns count from one and point at the character at fault, so the bracket after the 17
// characters of the complete array is column 18.
TEST(ParseStrict, SentencesOfItsRefusals) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", "a byte-order mark is not JSON"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"b":1,"b":2},"c":1,"c":2})", "duplicate field `b`"},
      {R"([{"a":1},{"a":2}])" "[",
       "syntax error while parsing value - unexpected '['; expected end of input "
       "at line 1 column 18"},
      // the whole text is read before a repeated key is reported
      {R"({"a":1,"a":2} x)",
       "syntax error while parsing value - invalid literal; last read: '2} x'; "
       "expected end of input at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto got = parse_strict(c.text);
    // error() may be read only when there is no value, so this has to end the test before the next
    // line.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.message) << c.text;
  }
}

using Read = std::function<Result<json>(const std::string&)>;

// Converts the ordered result to json so that parse_ordered fits Read. Its users look at messages,
// depth and size, so the order of keys need not survive here; the ParseOrdered test checks that on
// the unconverted value.
Result<json> ordered_as_json(const std::string& text) {
  auto got = parse_ordered(text);
  if (!got) return std::unexpected(got.error());
  return json(*got);
}

// Every reader tells a syntax fault as the parser's description followed by
// where it stopped, never with the library's own code and wording.
TEST(JsonReaders, SyntaxFaultsSayWhereTheyStopped) {
  const std::pair<const char*, Read> readers[] = {
      {"parse_strict", [](const std::string& t) { return parse_strict(t); }},
      {"parse_json", parse_json},
      {"parse_ordered", ordered_as_json},
  };
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"{\n  \"files\": [\n    {\"path\": x}\n  ]\n}",
       "syntax error while parsing value - invalid literal; last read: '\"path\": x' at line 3 "
       "column 14"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal at line 1 column 1"},
      {"{\"a\":1", "syntax error while parsing object - unexpected end of input; expected '}' "
                   "at line 1 column 7"},
      {"[1,\r\n2,,3]", "syntax error while parsing value - unexpected ','; expected '[', '{', "
                       "or a literal at line 2 column 3"},
  };
  for (const auto& [name, read] : readers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.text);
      auto got = read(c.text);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

// In the longer repeat case nine different keys stand in falling order before `k` returns, so
// comparing neighbours would not find it.
TEST(ParseOrdered, KeepsTheKeysInTheOrderWrittenAndRefusesWhatParseStrictRefuses) {
  struct Case {
    std::string text;
    std::string read;  // compact, or the refusal
  } cases[] = {
      {R"({"z":1,"a":{"y":[{"q":0,"b":1}],"c":null}})",
       R"({"z":1,"a":{"y":[{"q":0,"b":1}],"c":null}})"},
      {" [3,\"x\"] ", R"([3,"x"])"},
      {R"({"b":1,"a":2,"b":3})", "duplicate field `b`"},
      {R"([{"k":0,"j":1,"i":2,"h":3,"g":4,"f":5,"e":6,"d":7,"c":8,"k":9}])",
       "duplicate field `k`"},
      {"\xEF\xBB\xBF{}", "a byte-order mark is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_ordered(c.text);
    EXPECT_EQ(got ? to_compact(*got) : got.error().message, c.read);
  }
  // Many keys, each appended without a lookup, are still checked for repeats.
  std::string wide = "{";
  // The text ends in a comma and stays unclosed, so each check below can add its own last member:
  // a new key, or `k7` again long after its first use.
  for (int i = 0; i < 20000; ++i) wide += "\"k" + std::to_string(i) + "\":0,";
  EXPECT_TRUE(parse_ordered(wide + "\"last\":0}"));
  EXPECT_EQ(parse_ordered(wide + "\"k7\":1}").error().message, "duplicate field `k7`");
}

struct Reader {
  const char* name;
  Read read;
  bool says_why;  // false: it answers only that nothing was read
};

// The file reader keeps a reference to env, so the table may be used only while that env lives.
// The lambdas take `present` by copy because it is a local that ends with this call.
std::vector<Reader> every_reader(const test::TempEnv& env) {
  // Turns a missing value into the error "absent", the text the limit tests expect where says_why
  // is false.
  auto present = [](std::optional<json> value) -> Result<json> {
    if (!value) return fail("absent");
    return std::move(*value);
  };
  // The second-try entry swaps the first 0 for a string with a raw tab, so [0] becomes an array of
  // one string. Depth and value count stay the same and the same limits apply. A text without a 0
  // would make replace throw, since find would answer npos.
  return {
      {"parse_strict", [](const std::string& t) { return parse_strict(t); }, true},
      {"parse_json", parse_json, true},
      {"parse_ordered", ordered_as_json, true},
      {"parse_json_bounded",
       [=](const std::string& t) { return present(parse_json_bounded(t, kMaxJsonDepth)); }, false},
      {"parse_json_lenient", [=](const std::string& t) { return present(parse_json_lenient(t)); },
       false},
      {"parse_json_lenient, second try",  // a raw tab in a string spoils the first
       [=](std::string t) { return present(parse_json_lenient(t.replace(t.find('0'), 1, "\"a\tb\""))); },
       false},
      {"read_json_file",
       [=, &env](const std::string& t) {
         test::write_file(env.root() / "read.json", t);
         return present(read_json_file(env.root() / "read.json"));
       },
       false},
  };
}

// The limit itself must read and one level more must not. The 300'000 levels are far past it,
// where a parser recursing without a bound could exhaust its stack.
TEST(JsonReaders, RefuseNestingPastTheLimitAndReadUpToIt) {
  test::TempEnv env;
  struct Depth {
    std::size_t levels;
    bool reads;
  } depths[] = {{300'000, false}, {kMaxJsonDepth + 1, false}, {kMaxJsonDepth, true}, {1, true}};
  for (const auto& reader : every_reader(env)) {
    for (auto shape : {test::Nesting::arrays, test::Nesting::objects, test::Nesting::mixed}) {
      for (const auto& depth : depths) {
        SCOPED_TRACE(std::string(reader.name) + ", shape " + std::to_string(int(shape)) + ", " +
                     std::to_string(depth.levels) + " levels");
        auto got = reader.read(test::nested_json(depth.levels, shape));
        ASSERT_EQ(got.has_value(), depth.reads) << (got ? "" : got.error().message);
        // Measuring the depth shows that the whole text was built and not cut short at the limit.
        if (got) EXPECT_EQ(test::depth_of(*got), depth.levels);
        else EXPECT_EQ(got.error().message,
                       reader.says_why ? "JSON nested deeper than 512 levels" : "absent");
      }
    }
  }
}

// Tiny values take far more memory built than written: a text of more than
// the budget is refused while it is parsed, whatever its shape.
TEST(JsonReaders, RefuseMoreValuesThanTheBudgetAndReadUpToIt) {
  test::TempEnv env;
  // `count` values in all: an array or object around a 0 and count - 2 items.
  auto text = [](bool object, const char* item, std::size_t count) {
    std::string out(1, object ? '{' : '[');
    // Counting starts at 1 because the container is a value too: a count of 4 gives [0,item,item],
    // three values inside one array.
    for (std::size_t i = 1; i < count; ++i) {
      if (i > 1) out += ',';
      // The index serves as the key, so no key repeats and size() counts each member.
      if (object) out += "\"" + std::to_string(i) + "\":";
      // The leading 0 is what the second-try reader replaces; an array of only {} would give it
      // nothing to find.
      out += i == 1 ? "0" : item;
    }
    return out + (object ? '}' : ']');
  };
  // Scalars in an array, and containers in an object, up to the budget.
  for (const auto& [object, item] : {std::pair{false, "0"}, std::pair{true, "{}"}}) {
    SCOPED_TRACE(object ? "an object of {}" : "an array of 0");
    auto got = parse_json(text(object, item, kMaxJsonValues));
    ASSERT_TRUE(got) << got.error().message;
    // size() leaves out the container, which took one value of the budget.
    EXPECT_EQ(got->size(), kMaxJsonValues - 1);
  }
  // One more, by every reader.
  const std::string past = text(false, "{}", kMaxJsonValues + 1);
  for (const auto& reader : every_reader(env)) {
    SCOPED_TRACE(reader.name);
    auto got = reader.read(past);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              reader.says_why ? "JSON with more than 1000000 values" : "absent");
  }
}

// Absent fields keep the defaults of Pair and unknown ones such as "other" are ignored, but a
// present field must have the right type: "5" is not converted to a number. The largest u32,
// 4294967295, is read, and one more is refused instead of wrapping to 0.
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
    // The texts are all valid JSON, so the parse can be dereferenced unchecked and a refusal comes
    // from read_record.
    auto got = read_record<test::Pair>(*parse_strict(c.text));
    ASSERT_EQ(got.has_value(), c.count.has_value()) << c.text;
    if (got) EXPECT_EQ(got->count, *c.count);
    else EXPECT_EQ(got.error().message, c.error);
  }
}

TEST(RecordToJson, WritesFieldsInOrderAndPrettyFormHasNoTrailingNewline) {
  // The accented letter is written as it stands and only the quote is escaped. The empty note
  // still appears, as null.
  test::Pair p{.count = 3, .label = "é\"", .note = std::nullopt};
  EXPECT_EQ(to_compact(record_to_json(p)), R"({"count":3,"label":"é\"","note":null})");
  EXPECT_EQ(to_pretty(record_to_json(p)), "{\n  \"count\": 3,\n  \"label\": \"é\\\"\",\n  \"note\": null\n}");
  EXPECT_EQ(to_pretty(ordered_json{{"a", ordered_json::array()}, {"b", ordered_json::object()}}),
            "{\n  \"a\": [],\n  \"b\": {}\n}");
}

}  // namespace
}  // namespace cv
