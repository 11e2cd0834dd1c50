/*
 * Checks what passes between the page and the program: the script that delivers an event, the
 * bridge script with its transport, the key a call carries in a header, and the reading of a
 * call's body. The bridge script is never run here, only searched as text, so these tests depend
 * on its layout, such as built-in names in single quotes and the call on the last line. The names
 * found are passed to route_call, which ties the script to what the window grants.
 */
#include "shell/page_script.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/regex.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/bridge_rules.hpp"

namespace cv::shell {
namespace {

TEST(EventScript, PassesNameAndPayloadAsLiterals) {
  ordered_json payload = {{"id", "pack</script>"}, {"done", 3}, {"stage", "Downloading \"x\""}};
  EXPECT_EQ(event_script("progress", payload),
            "window.__CORVANE__ && window.__CORVANE__.__deliver(\"progress\", "
            "{\"id\":\"pack</script>\",\"done\":3,\"stage\":\"Downloading \\\"x\\\"\"});");
  // The quotes in the name come out as \", so evil( stays text inside the literal and is not run
  // as a call. A null payload is written as null.
  EXPECT_EQ(event_script("a\"); evil(\"", nullptr),
            "window.__CORVANE__ && window.__CORVANE__.__deliver(\"a\\\"); evil(\\\"\", null);");
}

TEST(EventScript, TextThatIsNotUtf8IsReplacedNotThrown) {
  // The byte 0xFF never occurs in UTF-8, and the JSON library's dump throws on it unless told to
  // replace it. The expected EF BF BD is the replacement character.
  ordered_json payload = {{"lines", {std::string("bad \xff byte")}}};
  std::string script;
  ASSERT_NO_THROW(script = event_script("game-log", payload));
  EXPECT_NE(script.find("bad \xEF\xBF\xBD byte"), std::string::npos) << script;
}

// Every built-in the bridge calls must be one the window grants, or the
// title bar's buttons fail with the ACL refusal.
TEST(BridgeScript, CallsOnlyGrantedBuiltins) {
  std::string script = bridge_script(BridgeTransport{.calls = "ipc://localhost/", .frame_key = "k", .shell = true});
  // Sees only names written whole in single quotes, such as 'window|close'; one put together from
  // parts would be missed and leave the count below short.
  std::regex builtin(R"('((?:window|app)\|[a-z_]+)')");
  std::set<std::string> seen;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), builtin);
       it != std::sregex_iterator(); ++it) {
    // The script's names lack the prefix. Without adding it, route_call would pass them as own
    // commands with builtin false, and the check would fail even for granted ones.
    std::string name = "shell:" + (*it)[1].str();
    auto route = route_call(name, CallSource{"main", true});
    ASSERT_TRUE(route && route->builtin) << name;
    seen.insert(name);
  }
  // The version, the five window controls and the drag region's double click.
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_NE(script.find("data-cv-drag-region"), std::string::npos);
  EXPECT_NE(script.find("'" + std::string(kFrameKeyHeader) + "'"), std::string::npos);
}

// The file is one function expression, called once with the transport on
// the last line: the two transports differ in nothing else.
TEST(BridgeScript, CallsTheFileWithTheTransport) {
  BridgeTransport window{.calls = "ipc://localhost/", .frame_key = "0123", .shell = true,
                         .shots = "cvshot://localhost"};
  BridgeTransport host{.calls = "/ipc/", .frame_key = "4567", .events = "/events", .version = "0.5.0",
                       .shots = "/cvshot"};
  std::string a = bridge_script(window), b = bridge_script(host);
  ASSERT_FALSE(a.empty());
  // Cuts from the last line that opens with a bracket, leaving the function expression before it.
  auto call = [](const std::string& script) { return script.substr(script.rfind("\n(")); };
  // Fields left unset are still written, with their defaults: events as null and version as an
  // empty string.
  EXPECT_EQ(call(a), "\n({\"calls\":\"ipc://localhost/\",\"frame_key\":\"0123\",\"events\":null,"
                     "\"shell\":true,\"version\":\"\",\"shots\":\"cvshot://localhost\"});\n");
  EXPECT_EQ(call(b), "\n({\"calls\":\"/ipc/\",\"frame_key\":\"4567\",\"events\":\"/events\","
                     "\"shell\":false,\"version\":\"0.5.0\",\"shots\":\"/cvshot\"});\n");
  // The two calls differ in length, so each script is shortened by its own call before the rest is
  // compared byte for byte.
  EXPECT_EQ(a.substr(0, a.size() - call(a).size()), b.substr(0, b.size() - call(b).size()));
}

TEST(FrameKey, IsFreshHexEachTime) {
  std::string a = make_frame_key(), b = make_frame_key();
  // regex_match must cover the whole text, so a longer key fails as well as a shorter one.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  EXPECT_NE(a, b);
}

TEST(FrameKey, OnlyOneMatchingHeaderAdmitsTheCall) {
  struct Case {
    const char* name;
    std::vector<app::CallHeader> headers;
    std::string key;
    bool admitted;
  };
  // Admission takes exactly one header of that name, in any case, with a value equal to a key that
  // isn't empty. Sending the right key twice is refused, and an empty key doesn't match an empty
  // header.
  const Case cases[] = {
      {"the key", {{"x-cv-frame", "k1"}, {"x-name", "Pack"}}, "k1", true},
      {"any case of the name", {{"X-CV-Frame", "k1"}, {"x-name", "Pack"}}, "k1", true},
      {"no key", {{"x-name", "Pack"}}, "k1", false},
      {"another key", {{"x-cv-frame", "k2"}, {"x-name", "Pack"}}, "k1", false},
      {"an empty key on both sides", {{"x-cv-frame", ""}, {"x-name", "Pack"}}, "", false},
      {"the key twice", {{"x-cv-frame", "k1"}, {"x-name", "Pack"}, {"x-cv-frame", "k1"}}, "k1", false},
      {"the key and another", {{"x-cv-frame", "k1"}, {"X-Cv-Frame", "k2"}, {"x-name", "Pack"}}, "k1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because take_frame_key removes the key's headers from the list it is given. It does
    // so on a refusal too: each row must end with x-name alone.
    auto headers = c.headers;
    EXPECT_EQ(take_frame_key(headers, c.key), c.admitted);
    // The key never reaches a command; the other headers do.
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].name, "x-name");
  }
}

TEST(CallPayload, ReadsBytesJsonAndNothing) {
  // The explicit length keeps the leading NUL, at which a plain literal would end. The content
  // type is matched without case and its parameter is ignored.
  auto bytes = call_payload("Application/Octet-Stream; x=1", std::string("\0{\xff", 3));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<ByteBody>(*bytes), (ByteBody{0, '{', 0xff}));
  // An empty body is read as null, although empty text is not valid JSON to the parser.
  auto empty = call_payload("application/json", "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::get<json>(*empty).is_null());
  // A body with no content type is read as JSON.
  auto untyped = call_payload("", R"({"a":[1]})");
  ASSERT_TRUE(untyped);
  EXPECT_EQ(std::get<json>(*untyped), json::parse(R"({"a":[1]})"));
}

TEST(CallPayload, RefusesWhatIsNotJsonWithASentenceThePageCanRead) {
  // The parser by itself would accept two of these bodies: it keeps the last of two equal keys and
  // skips a byte-order mark. call_payload has to refuse both on its own.
  struct Case {
    const char* body;
    std::string reason;
  } cases[] = {
      {"{", "syntax error while parsing object key - unexpected end of input; expected string "
            "literal at line 1 column 2"},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {"\xEF\xBB\xBF{}", "a byte-order mark is not JSON"},
      {"\"\xff\"", "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
                   "last read: '\"\xff' at line 1 column 2"},
      {"{} {}", "syntax error while parsing value - unexpected '{'; expected end of input at "
                "line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto payload = call_payload("application/json", c.body);
    ASSERT_FALSE(payload);
    const std::string& message = payload.error().message;
    EXPECT_EQ(message, "The call's body isn't JSON (" + c.reason + ").");
    // As the transports send it: a JSON string even when the reason quotes
    // bytes that are not UTF-8.
    auto sent = json_string(message);
    auto read = json::parse(sent);
    // Only the start is compared, since bytes that are not UTF-8 can't come back from the JSON
    // string unchanged.
    EXPECT_EQ(read.get<std::string>().rfind("The call's body isn't JSON (", 0), 0u);
  }
}

}  // namespace
}  // namespace cv::shell
