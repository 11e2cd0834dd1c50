/*
 * Tables for the text helpers: lenient JSON, single values from TOML, flattened chat components,
 * excerpts and lower-casing. The excerpt cases build most of their input and expected text from
 * the library's own limits through two small helpers. A later test sends a million characters
 * through checks from several modules and shows that each message quotes only the start.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/args.hpp"
#include "app/dispatch.hpp"
#include "base/path_checks.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "mc/instance.hpp"
#include "update/manifest.hpp"

namespace {

using cv::json;

// Lenient in two ways only: each raw control character inside a string becomes one space, and
// bytes that aren't UTF-8 become the replacement character. So a tab between x and y and a
// carriage return after y give "x y " with the trailing space kept. Broken syntax and a byte-order
// mark still give no value.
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
      {"a byte-order mark", "\xEF\xBB\xBF{\"id\": \"x\"}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::parse_json_lenient(c.bytes), c.expected);
  }
}

TEST(TomlString, FirstLineOfTheKeyDecides) {
  // Keys are looked up by name alone, whatever table they stand in, so modLoader and modId are
  // found in the same way. Indentation, spaces around the equals sign and a carriage return at the
  // line's end make no difference. The unclosed block stays last, since a later triple quote would
  // close it.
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
  // Only strings and the text and extra members give output; numbers, booleans, null and other
  // members add nothing. Text comes before extra, so the second row gives "A ", then B, then C.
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
    // Starts out non-empty to show that the function appends to what is there and doesn't replace
    // it.
    std::string out = ">";
    cv::flatten_json_text(json::parse(c.component), out);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

// Counts copies, not bytes: N copies of a two-byte letter are N characters in 2N bytes, which is
// how the cases tell the two measures apart.
std::string times(int n, std::string_view piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Added after a cut and on top of the limit: a run of x keeps L characters and then gets this.
const std::string kMore = "\xE2\x80\xA6";
// The short limit, for a text as a whole.
constexpr int N = cv::kExcerptCharacters;
// The longer limit, for a first line that goes past the short one. Lines after such a first line
// are dropped.
constexpr int L = cv::kExcerptLineCharacters;

// Words of five letters and a space: a cut at the limit would split one.
std::string words(int characters) {
  std::string out;
  while (static_cast<int>(out.size()) < characters) out += "word ";
  // Trims to the exact length, which may end inside a word: words(7) is "word wo". words(200) is
  // forty whole pieces and so ends in a space.
  out.resize(characters);
  return out;
}

TEST(Excerpt, KeepsShortTextsAndLongFirstLinesAndCutsTheRestBetweenWords) {
  const std::string refusal =
      "AADSTS700016: Application with identifier '4f0c1a2b-9d3e-4c5f-8a6b-7c8d9e0f1a2b' was "
      "not found in the directory 'Microsoft Accounts'. This can happen if the application has "
      "not been installed by the administrator of the tenant.";
  // A cut goes back to the last space and drops it: words(L + 1) has a space as character L, so L
  // - 1 remain. After the 7 characters of "Error:\n" there is room for N - 7, and losing one split
  // letter and the space before it gives N - 9. A path keeps the slash it is cut at.
  struct Case {
    const char* what;
    // The mark appears only when something readable was lost, so blank lines after a long first
    // line vanish without one. Where going back to a space would give up too much, the word itself
    // is split: "x " and L - 2 letters make exactly L.
    std::string text, expected;
  } cases[] = {
      {"empty", "", ""},
      {"as many characters as quoted", std::string(N, 'x'), std::string(N, 'x')},
      {"short lines stay whole", "one\ntwo\r\nthree", "one\ntwo\r\nthree"},
      {"a service's refusal past the short limit, on one line", refusal, refusal},
      {"a first line of the most kept", words(L), words(L)},
      {"the rest after a long first line", words(200) + "\r\nTrace ID: 1234\n" + words(300),
       words(200) + kMore},
      {"a long first line and blank lines", words(200) + "\n\n  ", words(200)},
      {"a first line one too long is cut between words", words(L + 1), words(L - 1) + kMore},
      {"after a short first line the short limit holds", "Error:\n" + words(400),
       "Error:\n" + words(N - 9) + kMore},
      {"a run without a word in it is cut between characters", std::string(5000, 'x'),
       std::string(L, 'x') + kMore},
      {"a path is cut at a separator",
       "mods/" + std::string(200, 'a') + "/" + std::string(299, 'b'),
       "mods/" + std::string(200, 'a') + "/" + kMore},
      {"no word is longer than half the limit", "x " + std::string(L + 10, 'y'),
       "x " + std::string(L - 2, 'y') + kMore},
      {"two-byte characters", times(N, "\xC3\xA9"), times(N, "\xC3\xA9")},
      {"a word of two-byte letters is not split", times(200, "a") + " " + times(L, "\xC3\xA9"),
       times(200, "a") + kMore},
      {"one two-byte too many", times(L + 1, "\xC3\xA9"), times(L, "\xC3\xA9") + kMore},
      {"the last one quoted is four bytes",
       std::string(L - 1, '-') + "\xF0\x9F\x98\x80" + std::string(L, '-'),
       std::string(L - 1, '-') + "\xF0\x9F\x98\x80" + kMore},
      {"stray continuation bytes count one each", std::string(L + 30, '\x80'),
       std::string(L, '\x80') + kMore},
      {"a broken sequence is not split", times(L + 1, "\xE2\x82"), times(L, "\xE2\x82") + kMore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::excerpt(c.text), c.expected);
  }
}

TEST(FirstCharacters, CutsBetweenCharacters) {
  struct Case {
    const char* what;
    std::string text;
    // Counted in characters: 2 of a letter and a four-byte character are 5 bytes. An incomplete
    // sequence at the end counts as one and is kept whole, and a count past the end gives the
    // whole text.
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"shorter than the count", "abc", 5, "abc"},
      {"none asked for", "abc", 0, ""},
      {"a four-byte character counts one", "a\xF0\x9F\x98\x80" "bc", 2, "a\xF0\x9F\x98\x80"},
      {"two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
      {"a sequence broken off at the end stays whole", "ab\xE2\x82", 3, "ab\xE2\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cv::first_characters(c.text, c.count), c.expected);
  }
}

// A refusal of a huge text quotes its start, not all of it.
TEST(Excerpt, RefusalsQuoteOnlyTheStartOfLongText) {
  // One line without a space, so the longer limit L applies and the cut falls inside the run.
  const std::string huge(1'000'000, 'x');
  const std::string start = std::string(L, 'x') + kMore;
  // Generic because the checks return results of different types. Input that is accepted by
  // mistake shows up as a differing sentence, without asking a success for its error.
  auto message = [](auto got) { return got ? std::string("(accepted)") : got.error().message; };
  struct Case {
    const char* what;
    std::function<std::string()> sentence;
    // Whatever stands before the run uses up part of the limit: "../" leaves L - 3 letters and the
    // opening quote of the parser's last token leaves L - 1. Positions still refer to the full
    // input: the bracket, the quote and a million letters put the control character at column
    // 1000003.
    std::string expected;
  } cases[] = {
      {"name", [&] { return message(cv::check_name(huge)); },
       "\"" + start + "\" can't be used as a name."},
      {"file name", [&] { return message(cv::check_file_name(huge)); },
       "Refused the file name " + start + "."},
      {"game file path", [&] { return message(cv::check_relative_path("../" + huge)); },
       "Refused an unsafe path in the game files: ../" + std::string(L - 3, 'x') + kMore},
      {"command name", [&] { return cv::app::unknown_command_text(huge); },
       "Command " + start + " not found"},
      {"argument",
       [&] {
         cv::app::Call call{"set_memory", json{{"mb", huge}}, {}, {}};
         return message(cv::app::read_json_arg<std::uint32_t, false>(call, "set_memory", "mb"));
       },
       "invalid args `mb` for command `set_memory`: invalid type: string \"" + start +
           "\", expected u32"},
      {"repeated key",
       [&] { return message(cv::parse_strict("{\"" + huge + "\":1,\"" + huge + "\":2}")); },
       "duplicate field `" + start + "`"},
      {"token the parser stopped at",
       [&] { return message(cv::parse_strict("[\"" + huge + "\x01\"]")); },
       "syntax error while parsing value - invalid string: control character U+0001 (SOH) "
       "must be escaped to \\u0001; last read: '\"" + std::string(L - 1, 'x') + kMore +
           "' at line 1 column 1000003"},
      {"update version",
       [&] { return message(cv::update::read_manifest("{\"version\":\"" + huge + "\"}", "1.0.0")); },
       "the update manifest's version \"" + start + "\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sentence(), c.expected);
  }
}

TEST(LowerCasing, FullUnicodeAndAsciiOnly) {
  // The full mapping can change the length in bytes, from 2 to 3 for İ and from 3 to 2 for ẞ, so
  // offsets into the original don't carry over. The ASCII one touches only A to Z, so À stays
  // while the letters after it change.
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
