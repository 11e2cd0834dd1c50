#include <gtest/gtest.h>

#include "main/text.hpp"

namespace {

using cv::json;

TEST(LenientJson, HandWrittenFiles) {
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
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::parse_json_lenient(c.bytes), c.expected);
  }
}

TEST(TomlString, FirstStringLineOfTheKey) {
  const std::string toml =
      "modLoader = \"javafml\"\n"
      "loaderVersion = \"[47,)\"\n"
      "[[mods]]\n"
      "  modId = 'examplemod'\n"
      "  version = 5\n"
      "  version=\"1.0\\u00e9\\t\\\"q\\\"\"\r\n"
      "  displayName = \"\"\"\n  Example \\\n    Mod\"\"\"\n"
      "  description = '''\nLine one\nLine \\two'''\n"
      "  authors = \"unclosed\n"
      "  credits = \"bad \\q escape\"\n";
  struct Case {
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"modLoader", "javafml"},
      {"loaderVersion", "[47,)"},
      {"loader", std::nullopt},  // a prefix of another key is not the key
      {"modId", "examplemod"},
      {"version", "1.0\xC3\xA9\t\"q\""},  // the number line is skipped
      {"displayName", "  Example Mod"},
      {"description", "Line one\nLine \\two"},
      {"authors", std::nullopt},
      {"credits", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(cv::toml_string_value(toml, c.key), c.expected);
  }
}

TEST(ChatText, FlattensComponents) {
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
    std::string out = ">";
    cv::flatten_json_text(json::parse(c.component), out);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

}  // namespace
