// Opening files that may have been replaced by a FIFO, a folder or a link:
// only regular files open, and nothing waits for a FIFO's writer; the
// descriptor's owner closes it once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/owned_fd.hpp"
#include "base/regular_file.hpp"
#include "base/zip.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

// Gives each test a 12-byte file, a folder, a link to the file and a FIFO. Nothing here opens the
// FIFO for writing, so a plain blocking open for reading would wait on it forever.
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

// Size and failure share one string, so a single comparison covers both. The same link gives 12
// when followed and error 40, ELOOP on Linux, when refused; the plain file opens either way.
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
    // The lambda holds copies, so it needs nothing from this loop if it is still waiting when the
    // guard gives up. An empty result means it did not finish; a failed open is a finished result
    // with a message.
    auto got = test::finishes_within([path, link] {
      auto file = open_regular_file(path, link);
      return file ? std::to_string(file->size()) : file.error().message;
    });
    ASSERT_TRUE(got) << "the open waited";
    EXPECT_EQ(*got, c.outcome);
  }
}

// The cap is inclusive and never shortens: 12 bytes are read under a limit of 12, while a limit of
// 11 gives nothing at all.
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
    // Two optionals are nested here: the outer one says the read ended, the inner one whether it
    // gave bytes.
    EXPECT_EQ(*got, c.bytes);
  }
}

// Here the limit cuts instead of refusing: 6 gives "twelve", and 100 gives the 12 bytes there are.
TEST_F(RegularFiles, ReadsTheStartOfAFile) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"file", 6, "twelve"},
      {"file", 12, "twelve bytes"},
      {"file", 100, "twelve bytes"},
      {"link", 6, "twelve"},
      {"folder", 6, std::nullopt},
      {"fifo", 6, std::nullopt},
      {"missing", 6, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.limit));
    auto path = root() / c.name;
    auto limit = c.limit;
    auto got = test::finishes_within([path, limit] { return read_regular_file_start(path, limit); });
    ASSERT_TRUE(got) << "the read waited";
    EXPECT_EQ(*got, c.bytes);
  }
}

TEST_F(RegularFiles, OpensRelativeToAnOpenFolder) {
  // O_DIRECTORY makes the open fail on anything but a folder. The names below are resolved against
  // this descriptor, so it must stay open until the last lookup.
  OwnedFd folder(::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.is_open());
  auto file = open_regular_file_at(folder.fd(), "file");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->size(), 12u);
  auto link = open_regular_file_at(folder.fd(), "link", FinalLink::refuse);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "Too many levels of symbolic links (os error 40)");
  auto fifo = test::finishes_within(
      [fd = folder.fd()] { return open_regular_file_at(fd, "fifo").has_value(); });
  ASSERT_TRUE(fifo) << "the open waited";
  EXPECT_FALSE(*fifo);
}

TEST(OwnedFds, CloseWithTheValueAndMoveOnce) {
  // F_GETFD fails on a number that is not open, so it tests the descriptor without changing it.
  auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    OwnedFd first(raw);
    OwnedFd second(std::move(first));
    EXPECT_FALSE(first.is_open());
    EXPECT_EQ(second.fd(), raw);
    OwnedFd third;
    third = std::move(second);
    // Ownership has gone from first to second by construction and to third by assignment. Neither
    // move closed the number; third does so at the end of this block.
    EXPECT_TRUE(open(raw));
  }
  // Asked before anything else is opened, since the system may give the same number out again.
  EXPECT_FALSE(open(raw)) << "the descriptor outlived its owner";

  OwnedFd handed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // release gives the number up without closing it, so the test must close it itself.
  int out = handed.release();
  EXPECT_FALSE(handed.is_open());
  EXPECT_TRUE(open(out));
  ::close(out);

  OwnedFd closing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(closing.close());
  EXPECT_FALSE(closing.is_open());
  // The owner is already empty, so a second close has nothing to do and answers false.
  EXPECT_FALSE(closing.close());
}

TEST_F(RegularFiles, ArchivesOpenOnlyAsRegularFiles) {
  auto fifo = root() / "fifo";
  // The archive opener has to refuse the FIFO as the plain opener does; an archive that did open
  // would show as "opened" in the comparison.
  auto got = test::finishes_within([fifo] {
    auto zip = open_zip(fifo);
    return zip ? std::string("opened") : zip.error().message;
  });
  ASSERT_TRUE(got) << "opening a FIFO as an archive waited for a writer";
  EXPECT_EQ(*got, "Not a regular file");
}

}  // namespace
}  // namespace cv
