/*
 * Checks the text helpers table by table: lenient JSON parsing, reading one quoted value from TOML
 * text, flattening a chat component, and lower-casing. The tables fix what the helpers refuse or
 * ignore as well as what they accept. A missing result is nullopt, which the tests keep apart from
 * an empty string.
 */
#include <gtest/gtest.h>

#include "main/text.hpp"

namespace {

using cv::json;

TEST(LenientJson, HandWrittenFiles) {
  // A control character inside a string becomes one space, so the value x, tab, y, carriage return
  // reads as "x y ". The tab between the colon and the value is ordinary whitespace and leaves no
  // trace.
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<json> expected;
  } cases[] = {
      {"plain", R"({"id": "x"})", json{{"id", "x"}}},
      {"line break inside a string", "{\"description\": \"one\ntwo\"}", json{{"description", "one two"}}},
      {"tab and carriage return", "{\"a\":\t\"x\ty\r\"}", json{{"a", "x y "}}},
      {"invalid UTF-8 replaced", "{\"name\": \"caf\xe9\"}", json{{"name", "caf\xEF\xBF\xBD"}}},
      {"not JSON at all", "{ id: x }", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF{\"id\": \"x\"}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::parse_json_lenient(c.bytes), c.expected);
  }
}

TEST(TomlString, FirstLineOfTheKeyDecides) {
  // The lookup takes a bare key and no table name, so modLoader above [[mods]] and modId below it
  // are found in the same way.
  const std::string toml =
      "modLoader = \"javafml\" #mandatory\n"
      "loaderVersion = \"[47,)\"\n"
      "[[mods]]\n"
      "  modId = 'examplemod'\n"
      "  version = 5\n"
      "  version=\"1.0\"\n"
      "  displayName=\"Just Enough Items\" #mandatory\r\n"
      "  escaped = \"a\\\"b\"\n"
      "  credits = 'it''s'\n"
      "  description = '''\n  Line one\nLine \\two\n'''\n"
      "  logoFile = \"\"\"logo.png\"\"\" # inline\n"
      "  authors = \"unclosed\n"
      "  authors = \"a later line\"\n"
      "  license = [\"MIT\"]\n"
      "  empty = \"\"\n"
      "  bare =\n"
      "  never = '''opened\n";
  // A key with empty quotes gives an empty string; a key with no value, an array or no line at all
  // gives nullopt.
  struct Case {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"modLoader", "javafml"},  // a comment after the closing quote is not the value
      {"loaderVersion", "[47,)"},
      {"loader", std::nullopt},  // a prefix of another key is not the key
      {"modId", "examplemod"},
      {"version", std::nullopt},  // the number line decides; the later string is not read
      {"displayName", "Just Enough Items"},
      {"escaped", "a\\"},  // escapes are not read: the value ends at the next quote
      {"credits", "it"},
      {"description", "Line one\nLine \\two"},  // joined with line feeds, trimmed
      {"logoFile", "logo.png"},
      {"authors", std::nullopt},  // an unclosed value decides too
      {"license", std::nullopt},
      {"empty", ""},
      {"bare", std::nullopt},
      {"never", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(cv::toml_string_value(toml, c.key), c.expected);
  }
}

TEST(ChatText, FlattensComponents) {
  // An object's own text comes before its extra parts, and numbers, null and true add nothing: "A
  // ", "B" and "C" join to "A BC".
  struct Case {
    const char* component;
    std::string expected;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"({"text": "A ", "extra": [{"text": "B", "color": "red"}, "C", 5, null, true]})", "A BC"},
      {R"([{"text": "x"}, ["y", {"extra": "z"}]])", "xyz"},
      {R"({"translate": "chat.type"})", ""},
      {"42", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    // The function appends to its argument. The marker shows that text already there is kept, even
    // when a component adds nothing.
    std::string out = ">";
    cv::flatten_json_text(json::parse(c.component), out);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

TEST(LowerCasing, FullUnicodeAndAsciiOnly) {
  // Full lower-casing can change the byte length: İ grows from two bytes to three and ẞ shrinks
  // from three to two. The ASCII form changes A to Z alone and leaves other bytes as they were.
  struct Case {
    const char* text;
    const char* full;
    const char* ascii;
  } cases[] = {
      {"Foo.JAR", "foo.jar", "foo.jar"},
      {"\xC3\x80LPHA", "\xC3\xA0lpha", "\xC3\x80lpha"},                  // À
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},                             // İ: two code points
      {"\xE1\xBA\x9E", "\xC3\x9F", "\xE1\xBA\x9E"},                      // ẞ
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv::lower_text(c.text), c.full) << c.text;
    EXPECT_EQ(cv::ascii_lower(c.text), c.ascii) << c.text;
  }
}

}  // namespace
