/*
 * Checks how settings travel to and from settings.json in a temporary data folder. Loading is all
 * or nothing: one fault gives the defaults throughout, while missing keys take their own default
 * and unknown keys are ignored. Saving writes the whole record, so unknown keys vanish, and it
 * clamps the memory, which loading does not. The data folder is kept per process, hence the resets
 * around each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/paths.hpp"
#include "base/settings.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// Compared byte for byte, so the order of fields, the two-space indent and the missing newline at
// the end all count.
const char* const kDefaultFile =
    "{\n"
    "  \"memory_mb\": 4096,\n"
    "  \"tuned_gc\": true,\n"
    "  \"minimize_on_launch\": true,\n"
    "  \"java_path\": \"\",\n"
    "  \"jvm_args\": \"\",\n"
    "  \"quiet_jei\": true,\n"
    "  \"client_everywhere\": true,\n"
    "  \"discord_status\": true,\n"
    "  \"prefetch\": true,\n"
    "  \"friends_presence\": true,\n"
    "  \"preflight\": true,\n"
    "  \"fast_gpu\": true,\n"
    "  \"tray\": true\n"
    "}";

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { cv::reset_paths_for_tests(); }
  void TearDown() override { cv::reset_paths_for_tests(); }

  // Asking for the data folder also creates it, so put can write without making it first.
  fs::path file() const { return cv::data_dir() / "settings.json"; }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before a test loads it.
  void put(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  cv::test::TempEnv env;
};

// Lets one comparison cover the fields of the record, and a failure shows them as JSON.
cv::ordered_json as_json(const cv::Settings& s) { return cv::record_to_json(s); }

TEST_F(SettingsFile, NoFileGivesDefaults) {
  EXPECT_EQ(as_json(cv::load_settings()), as_json(cv::Settings{}));
  // Loading must not leave a file behind.
  EXPECT_FALSE(fs::exists(file()));
}

// Many texts carry a valid memory of 2048 beside the fault. The default is 4096, so a loader that
// kept the good fields would be caught. 2e3 is refused for its form although it equals 2000, and a
// repeated key is refused even with equal values.
TEST_F(SettingsFile, AnyFaultInTheFileGivesAllDefaults) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"string for a switch", R"({"memory_mb": 2048, "tray": "no"})"},
      {"null for a string", R"({"memory_mb": 2048, "java_path": null})"},
      {"number for a string", R"({"memory_mb": 2048, "jvm_args": 5})"},
      {"negative memory", R"({"memory_mb": -1, "tray": false})"},
      {"memory with a fraction", R"({"memory_mb": 2048.5})"},
      {"memory with an exponent", R"({"memory_mb": 2e3})"},
      {"memory beyond 32 bits", R"({"memory_mb": 4294967296})"},
      {"key given twice", R"({"tray": false, "tray": false})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"memory_mb\": 2048}"},
      {"trailing text", R"({"memory_mb": 2048} //)"},
      {"truncated", R"({"memory_mb": 2048, "tray": fa)"},
      {"top level null", "null"},
      {"top level number", "2048"},
      {"empty", ""},
      {"blank", "  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.bytes);
    EXPECT_EQ(as_json(cv::load_settings()), as_json(cv::Settings{}));
  }
}

// A memory of 200 stays 200 here, since the lower bound applies on saving. In the path, each pair
// of backslashes in the JSON stands for one in the value.
TEST_F(SettingsFile, KnownKeysAreReadAndMissingOnesDefault) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t memory_mb;
    bool tray;
    std::string java_path;
  } cases[] = {
      {"only memory", R"({"memory_mb": 2048})", 2048, true, ""},
      {"no clamp on reading", R"({"memory_mb": 200})", 200, true, ""},
      {"largest value", R"({"memory_mb": 4294967295})", 4294967295u, true, ""},
      {"trailing whitespace", "{\"tray\": false}\r\n \t\n", 4096, false, ""},
      {"unknown key ignored", R"({"theme": {"x": [1]}, "tray": false})", 4096, false, ""},
      {"backslashes", R"({"java_path": "C:\\Java\\bin\\java"})", 4096, true, "C:\\Java\\bin\\java"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.bytes);
    auto s = cv::load_settings();
    EXPECT_EQ(s.memory_mb, c.memory_mb);
    EXPECT_EQ(s.tray, c.tray);
    EXPECT_EQ(s.java_path, c.java_path);
    // None of the texts names this key, so it has to keep its default.
    EXPECT_TRUE(s.tuned_gc);
  }
}

TEST_F(SettingsFile, SavingDefaultsWritesTheFifteenLineFile) {
  ASSERT_TRUE(cv::save_settings(cv::Settings{}));
  EXPECT_EQ(stored(), kDefaultFile);
}

// Memory is held to 1024 through 65536, both ends included: 200 is written as 1024 and 100000 as
// 65536.
TEST_F(SettingsFile, SavingClampsMemory) {
  struct Case {
    std::uint32_t given, written;
  } cases[] = {{0, 1024}, {200, 1024}, {1024, 1024}, {8192, 8192}, {65536, 65536},
               {100000, 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    cv::Settings s;
    s.memory_mb = c.given;
    ASSERT_TRUE(cv::save_settings(s));
    EXPECT_EQ(cv::load_settings().memory_mb, c.written);
  }
}

TEST_F(SettingsFile, APartialRecordResetsTheOtherFieldsAndDropsUnknownKeys) {
  // The old file holds values that differ from the defaults, so a save that merged with it would
  // leave jvm_args or theme in the result.
  put(R"({"memory_mb": 200, "jvm_args": "-Xss4m", "theme": "dark"})");
  auto partial = cv::read_value<cv::Settings>(cv::json::parse(R"({"tray": false})"));
  ASSERT_TRUE(partial);
  ASSERT_TRUE(cv::save_settings(*partial));
  std::string expected = kDefaultFile;
  // 12 is the length of "tray": true with its quotes, so exactly that member is swapped and the
  // rest must match the default file.
  expected.replace(expected.find("\"tray\": true"), 12, "\"tray\": false");
  EXPECT_EQ(stored(), expected);
}

// The memory of 200 passes loading unchanged and becomes 1024 on saving. The path must come
// through with its backslashes escaped once, neither lost nor doubled again.
TEST_F(SettingsFile, ResavingAHandEditedFileClampsAndDropsUnknownKeys) {
  put(R"({"memory_mb": 200, "theme": "dark", "java_path": "C:\\J\\java.exe"})");
  ASSERT_TRUE(cv::save_settings(cv::load_settings()));
  auto text = stored();
  EXPECT_NE(text.find("\"memory_mb\": 1024,"), std::string::npos);
  EXPECT_NE(text.find(R"("java_path": "C:\\J\\java.exe",)"), std::string::npos);
  EXPECT_EQ(text.find("theme"), std::string::npos);
  EXPECT_EQ(cv::load_settings().java_path, "C:\\J\\java.exe");
}

}  // namespace
