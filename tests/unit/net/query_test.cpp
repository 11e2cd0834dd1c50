// The one encoder of query pairs and path segments.
#include <gtest/gtest.h>

#include "net/query.hpp"

namespace cv::net {
namespace {

// The two encoders differ in two bytes here: a space becomes "+" in a form but "%20" in a segment,
// and a dot stays in a form but becomes "%2E" in a segment, so ".." cannot act as a parent
// directory step.
TEST(FormEncode, KeepsOnlyTheUnreservedBytes) {
  struct Case {
    std::string text, form, segment;
  } cases[] = {
      {"", "", ""},
      {"AZaz09*-._", "AZaz09*-._", "AZaz09*-%2E_"},
      {"a b", "a+b", "a%20b"},
      {"a+b&c=d", "a%2Bb%26c%3Dd", "a%2Bb%26c%3Dd"},
      {"[\"1.20.1\"]", "%5B%221.20.1%22%5D", "%5B%221%2E20%2E1%22%5D"},
      {"a/b?c#d%", "a%2Fb%3Fc%23d%25", "a%2Fb%3Fc%23d%25"},
      {"..", "..", "%2E%2E"},
      {"~!'()", "%7E%21%27%28%29", "%7E%21%27%28%29"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b", "a%00b"},
  };
  // Encoding goes byte by byte: the two UTF-8 bytes of one accented letter give two escapes, and
  // an embedded NUL gives "%00" instead of ending the text.
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.text), c.form) << c.text;
    EXPECT_EQ(path_segment(c.text), c.segment) << c.text;
  }
}

// An empty value keeps its "=", and an empty list adds no "?" to the URL.
TEST(FormEncode, PairsJoinInOrder) {
  EXPECT_EQ(query_string({}), "");
  EXPECT_EQ(query_string({{"query", ""}, {"a b", "c&d"}, {"limit", "24"}}),
            "query=&a+b=c%26d&limit=24");
  EXPECT_EQ(with_query("https://x/y", {}), "https://x/y");
  EXPECT_EQ(with_query("https://x/y", {{"k", "v w"}}), "https://x/y?k=v+w");
}

}  // namespace
}  // namespace cv::net
