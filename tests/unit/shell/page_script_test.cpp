#include "shell/page_script.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "shell/bridge_rules.hpp"

namespace cv::shell {
namespace {

TEST(EventScript, PassesNameAndPayloadAsLiterals) {
  ordered_json payload = {{"id", "pack</script>"}, {"done", 3}, {"stage", "Downloading \"x\""}};
  EXPECT_EQ(event_script("progress", payload),
            "window.__CORVANE__ && window.__CORVANE__.__deliver(\"progress\", "
            "{\"id\":\"pack</script>\",\"done\":3,\"stage\":\"Downloading \\\"x\\\"\"});");
  EXPECT_EQ(event_script("a\"); evil(\"", nullptr),
            "window.__CORVANE__ && window.__CORVANE__.__deliver(\"a\\\"); evil(\\\"\", null);");
}

TEST(EventScript, TextThatIsNotUtf8IsReplacedNotThrown) {
  ordered_json payload = {{"lines", {std::string("bad \xff byte")}}};
  std::string script;
  ASSERT_NO_THROW(script = event_script("game-log", payload));
  EXPECT_NE(script.find("bad \xEF\xBF\xBD byte"), std::string::npos) << script;
}

// Every built-in the page script calls must be one the window grants, or the
// title bar's buttons fail with the ACL refusal.
TEST(PageScript, CallsOnlyGrantedBuiltins) {
  std::string script(page_script());
  std::regex builtin(R"('((?:window|app)\|[a-z_]+)')");
  int seen = 0;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), builtin);
       it != std::sregex_iterator(); ++it, ++seen) {
    std::string name = "shell:" + (*it)[1].str();
    auto route = route_call(name, CallSource{"main", true});
    ASSERT_TRUE(route && route->builtin) << name;
  }
  EXPECT_GE(seen, 7);  // version, the five window controls and the drag region's double click
  EXPECT_NE(script.find("'ipc://localhost/'"), std::string::npos);
  EXPECT_NE(script.find("data-cv-drag-region"), std::string::npos);
}

}  // namespace
}  // namespace cv::shell
