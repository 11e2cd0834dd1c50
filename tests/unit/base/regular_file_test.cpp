// Opening files that may have been replaced by a FIFO, a folder or a link:
// only regular files open, and nothing waits for a FIFO's writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/regular_file.hpp"
#include "base/zip.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

class RegularFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(root() / "file", "twelve bytes");
    fs::create_directories(root() / "folder");
    fs::create_symlink(root() / "file", root() / "link");
    ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  }
  fs::path root() const { return env.root() / "files"; }
  test::TempEnv env;
};

TEST_F(RegularFiles, OnlyRegularFilesOpenAndNoneWaits) {
  struct Case {
    const char* name;
    FinalLink link;
    std::string outcome;  // the size, or the failure
  };
  const Case cases[] = {
      {"file", FinalLink::follow, "12"},
      {"file", FinalLink::refuse, "12"},
      {"link", FinalLink::follow, "12"},
      {"link", FinalLink::refuse, "Too many levels of symbolic links (os error 40)"},
      {"missing", FinalLink::follow, "No such file or directory (os error 2)"},
      {"folder", FinalLink::follow, "Not a regular file"},
      {"fifo", FinalLink::follow, "Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = root() / c.name;
    auto link = c.link;
    auto got = test::finishes_within([path, link] {
      auto file = open_regular_file(path, link);
      return file ? std::to_string(file->size()) : file.error().message;
    });
    ASSERT_TRUE(got) << "the open waited";
    EXPECT_EQ(*got, c.outcome);
  }
}

TEST_F(RegularFiles, ReadsWholeFilesUpToTheCap) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    FinalLink link;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"file", 12, FinalLink::follow, "twelve bytes"},
      {"file", 11, FinalLink::follow, std::nullopt},
      {"file", kNoSizeCap, FinalLink::follow, "twelve bytes"},
      {"link", 12, FinalLink::follow, "twelve bytes"},
      {"link", 12, FinalLink::refuse, std::nullopt},
      {"folder", 12, FinalLink::follow, std::nullopt},
      {"fifo", 12, FinalLink::follow, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    auto path = root() / c.name;
    auto limit = c.limit;
    auto link = c.link;
    auto got = test::finishes_within([path, limit, link] {
      return read_regular_file(path, limit, link);
    });
    ASSERT_TRUE(got) << "the read waited";
    EXPECT_EQ(*got, c.bytes);
  }
}

TEST_F(RegularFiles, ArchivesOpenOnlyAsRegularFiles) {
  auto fifo = root() / "fifo";
  auto got = test::finishes_within([fifo] {
    auto zip = open_zip(fifo);
    return zip ? std::string("opened") : zip.error().message;
  });
  ASSERT_TRUE(got) << "opening a FIFO as an archive waited for a writer";
  EXPECT_EQ(*got, "Not a regular file");
}

}  // namespace
}  // namespace cv
