#include <gtest/gtest.h>

#include "update/pending.hpp"

namespace {

using namespace cv::update;

PendingUpdate waiting(std::string version, std::optional<std::string> notes) {
  return PendingUpdate{UpdateRecord{std::move(version), std::move(notes), std::nullopt, "u", "s"},
                       {1, 2, 3}};
}

TEST(PendingUpdate, KeepsOneUpdateUntilTakenOut) {
  EXPECT_FALSE(pending_summary());
  EXPECT_FALSE(take_pending());

  store_pending(waiting("0.6.0", std::nullopt));
  auto summary = pending_summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->version, "0.6.0");
  EXPECT_EQ(summary->notes, "");
  EXPECT_TRUE(pending_summary()) << "looking does not empty the slot";

  // A later store replaces the earlier one.
  store_pending(waiting("0.7.0", "Notes"));
  EXPECT_EQ(pending_summary()->notes, "Notes");
  auto taken = take_pending();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->update.version, "0.7.0");
  EXPECT_EQ(taken->installer, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(pending_summary());
  EXPECT_FALSE(take_pending());
}

}  // namespace
