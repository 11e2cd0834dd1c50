#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_server.hpp"
#include "net/fetch.hpp"
#include "support/nested_json.hpp"

namespace {

using cv::test::Nesting;

// A version list, loader list or version file nested far too deep is refused
// like any body that is not JSON, and the process lives on.
TEST(FetchJson, RefusesNestingPastTheLimitAndReadsUpToIt) {
  struct Case {
    std::size_t levels;
    bool reads;
  } cases[] = {{300'000, false}, {cv::kMaxJsonDepth + 1, false}, {cv::kMaxJsonDepth, true}};
  cv::test::FakeServer web;
  for (auto shape : {Nesting::arrays, Nesting::objects, Nesting::mixed}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.levels) + " levels, shape " + std::to_string(int(shape)));
      web.serve_json("/deep", cv::test::nested_json(c.levels, shape));
      auto got = cv::net::fetch_json(web.base_url() + "/deep");
      ASSERT_EQ(got.has_value(), c.reads) << (got ? "" : got.error().message);
      if (got) EXPECT_EQ(cv::test::depth_of(*got), c.levels);
      else EXPECT_EQ(got.error().message, "error decoding response body");
    }
  }
}

}  // namespace
