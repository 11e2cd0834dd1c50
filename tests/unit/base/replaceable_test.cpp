/*
 * Checks a slot whose value can be read, called and swapped, for good or for a while. replace
 * answers the old value, and override_with returns an object that puts the old value back when it
 * ends.
 */
#include "base/replaceable.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using cv::Replaceable;

TEST(Replaceable, ReplaceAnswersThePreviousValue) {
  Replaceable<std::string> slot("system");
  EXPECT_EQ(slot.get(), "system");
  EXPECT_EQ(slot.replace("fake"), "system");
  EXPECT_EQ(slot.get(), "fake");
  EXPECT_EQ(slot.with([](const std::string& v) { return v.size(); }), 4u);
}

TEST(Replaceable, CallsACallableValue) {
  Replaceable<std::function<int(int)>> slot([](int x) { return x + 1; });
  EXPECT_EQ(slot(1), 2);
  slot.replace([](int x) { return x * 10; });
  EXPECT_EQ(slot(3), 30);
}

TEST(Replaceable, OverridePutsThePreviousValueBack) {
  Replaceable<int> slot(1);
  {
    auto outer = slot.override_with(2);
    EXPECT_EQ(slot.get(), 2);
    {
      // Overrides nest and unwind in reverse: 3 gives way to 2, then 2 to 1.
      auto inner = slot.override_with(3);
      EXPECT_EQ(slot.get(), 3);
    }
    EXPECT_EQ(slot.get(), 2);
    // A moved override restores once, when the one holding it ends.
    auto moved = std::move(outer);
    EXPECT_EQ(slot.get(), 2);
  }
  EXPECT_EQ(slot.get(), 1);
}

}  // namespace
