/*
 * Exercises state-file reading and writing, claims of free names, moves, exchanges, locks and
 * permissions on real files in a temporary folder tree. A typical test puts bytes on disk, calls
 * into cv, then compares the result, the bytes left behind and often the sorted folder listing, so
 * a leftover temporary or a lost file fails it as surely as a wrong return value. FlagsRefused and
 * Flushes swap in replacement system calls through cv setters and put the earlier ones back on
 * destruction, so they must stay in scope for as long as the calls they affect. One body for
 * interrupted moves runs on the plain folder, behind the fake and on a FUSE mount, while another
 * test holds the fake to that mount's answers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/state_files.hpp"
#include "support/files.hpp"
#include "support/fuse_mount.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

namespace fs = std::filesystem;

// The unsigned 32-bit count is what makes -1 and 1.5 unreadable in the record rules test. The
// default member values are what an empty object reads as.
struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::vector<std::string> tags;
};

}  // namespace

// The order of the fields matches the key order the first write test expects in the file's text.
CV_RECORD(Sample, name, count, tags)

namespace {

using cv::test::read_file;

// The parent folders come first because ofstream doesn't create them, and a failed open would go
// unnoticed here. An existing file is truncated, so table rows can reuse one path. The stream is a
// temporary, closed at the end of its statement, so the bytes can be read once this returns.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted because directory_iterator gives no fixed order. Subfolders are listed but not entered,
// and a dangling link is listed like any other entry.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so a file left by one test isn't found
// through the env of the next.
class StateFiles : public ::testing::Test {
 protected:
  cv::test::TempEnv env;
  // Declared after env because its initialiser calls env.root(). The fixture doesn't create the
  // folders a and b, so a test that writes here first also checks that missing parents are made.
  fs::path target = env.root() / "a" / "b" / "state.json";
};

TEST_F(StateFiles, WritesThePrettyFormIntoNewParentFoldersAndLeavesNoTemporaryFile) {
  Sample sample{"Ünïcode \"q\"", 3, {}};
  ASSERT_TRUE(cv::write_json_file(target, cv::record_to_json(sample)));
  // Fixes the exact layout: two-space indent, non-ASCII letters kept as they are, the quote
  // escaped, an empty array on one line and no line feed at the end.
  EXPECT_EQ(read_file(target), "{\n  \"name\": \"Ünïcode \\\"q\\\"\",\n  \"count\": 3,\n  \"tags\": []\n}");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
  auto back = cv::read_json_file_as<Sample>(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, sample.name);
  EXPECT_EQ(back->count, 3u);
}

// A file counts only if its whole content is one JSON value with no repeated key at any depth.
// Anything else gives no value at all, not the part that could be parsed.
TEST_F(StateFiles, DamagedFilesReadAsAbsent) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"blank", " \n\t\r"},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\": \"x\"}"},
      {"trailing text", "{\"name\": \"x\"} x"},
      {"second value", "{} {}"},
      {"truncated", "{\"name\": \"x\""},
      {"repeated key", "{\"name\": \"x\", \"name\": \"y\"}"},
      {"repeated nested key", "{\"n\": {\"k\": 1, \"k\": 2}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(target, c.bytes);
    EXPECT_FALSE(cv::read_json_file(target));
  }
}

TEST_F(StateFiles, MissingFilesAndFoldersReadAsAbsent) {
  EXPECT_FALSE(cv::read_json_file(target));
  // A folder now stands where the file should be. Linux lets a folder be opened for reading and
  // fails only at the read, so a successful open can't be taken as proof of a file.
  fs::create_directories(target);
  EXPECT_FALSE(cv::read_json_file(target));
}

// The limit is inclusive: five bytes pass with a limit of 5, and with 4 the read gives nothing,
// not the first four bytes. The FIFO has no writer, and a plain blocking open of it would wait for
// one.
TEST_F(StateFiles, BytesAreReadUpToTheLimitAndNeverFromAFifo) {
  put(target, "12345");
  ASSERT_EQ(::mkfifo((env.root() / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uint64_t limit;
    std::optional<std::string> bytes;
  } cases[] = {
      {target, 5, "12345"},
      {target, 4, std::nullopt},
      {target, cv::kLargestStateFile, "12345"},
      {env.root() / "fifo", cv::kLargestStateFile, std::nullopt},
      {env.root() / "missing", cv::kLargestStateFile, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.limit));
    auto path = c.path;
    auto limit = c.limit;
    // The lambda owns copies of its arguments, so a read that is still blocked when the guard
    // gives up refers to nothing in this loop. The outer value says whether the call returned in
    // time, the inner one what it read, hence the double step in the comparison below.
    auto got = cv::test::finishes_within([path, limit] { return cv::read_state_bytes(path, limit); });
    ASSERT_TRUE(got) << "the read waited";
    EXPECT_EQ(*got, c.bytes);
  }
}

TEST_F(StateFiles, NewFilesAndMovesTakeTheFirstFreeNameAndReplaceNothing) {
  const fs::path folder = env.root() / "names";
  const fs::path outside = env.root() / "outside";
  // The candidate names, by number. Counting must start at 1: n0 is free throughout, so a search
  // from zero would return it and fail the checks below.
  auto name_at = [&](std::uint64_t n) { return folder / ("n" + std::to_string(n)); };
  put(name_at(1), "kept");
  fs::create_symlink(outside, name_at(2));  // dangling: a claim must not create its target

  auto claimed = cv::claim_new_file(name_at);
  ASSERT_TRUE(claimed) << claimed.error().message;
  EXPECT_EQ(claimed->path, name_at(3));
  // The claim hands back an open descriptor along with the path. The file already exists at that
  // point, so the name stays occupied for the move further down, which has to go on to n4.
  ASSERT_TRUE(claimed->fd.is_open());
  ASSERT_EQ(::write(claimed->fd.fd(), "new", 3), 3);
  ASSERT_TRUE(claimed->fd.close());
  // symlink_status looks at the entry itself. Had the claim opened n2 through the link, the file
  // would have appeared here, outside the folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_EQ(read_file(name_at(1)), "kept");

  put(env.root() / "moving", "moved");
  auto moved = cv::move_to_free_name(env.root() / "moving", name_at);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, name_at(4));
  EXPECT_EQ(read_file(name_at(4)), "moved");
  EXPECT_EQ(read_file(name_at(3)), "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));

  // The source was moved away just above. Its absence has to end the search with an error, since
  // no later name could make the move succeed.
  auto gone = cv::move_to_free_name(env.root() / "moving", name_at);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "No such file or directory (os error 2)");
  // A missing parent folder is neither created nor treated as a taken name. It is reported, where
  // trying further numbers would fail in the same way.
  auto nowhere = cv::claim_new_file([&](std::uint64_t) { return env.root() / "no" / "file"; });
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "No such file or directory (os error 2)");
  // One fixed name, taken: one try, never a loop on it.
  const fs::path fixed = name_at(1);
  // The generator ignores its number, so a search that simply counted on would be handed the same
  // taken path again and again. The guard turns such a loop into a failed assertion.
  auto taken = cv::test::finishes_within(
      [fixed] { return cv::claim_new_file([fixed](std::uint64_t) { return fixed; }); });
  ASSERT_TRUE(taken) << "the claim kept trying the one name it has";
  ASSERT_FALSE(*taken);
  EXPECT_EQ(taken->error().message, "File exists (os error 17)");
  EXPECT_EQ(read_file(fixed), "kept");
}

// renameat2 where the file system refuses its flags, as FUSE (ntfs-3g,
// bindfs), NFS, CIFS and eCryptfs do. The kernel answers its own checks
// before it asks the file system: ENOENT for a missing name or folder, EEXIST
// for a taken target of RENAME_NOREPLACE (two names of one file included),
// ENOENT for a missing target of RENAME_EXCHANGE; only then EINVAL.
int flags_refused_rename2(const char* from, const char* to, unsigned flags) {
  struct stat st {};
  // lstat, so a dangling link counts as a present source. This check comes first: a missing source
  // is ENOENT even when the target is taken. Errors come back as the return value, not through
  // errno.
  if (::lstat(from, &st) != 0) return errno;
  // stat here, because a target folder reached through a link is still a folder. The buffer is
  // reused, as only success or failure matters.
  if (::stat(fs::path(to).parent_path().c_str(), &st) != 0) return errno;
  // True also when both paths name one file or are the same path, which is why a move between two
  // links of a file gets EEXIST and needs handling of its own.
  const bool taken = ::lstat(to, &st) == 0;
  if ((flags & RENAME_NOREPLACE) && taken) return EEXIST;
  if ((flags & RENAME_EXCHANGE) && !taken) return ENOENT;
  return EINVAL;
}

// Such a file system in place of the real calls; with links false it
// refuses links too.
class FlagsRefused {
 public:
  explicit FlagsRefused(bool links) {
    // Both replacements return 0 or an error number. The rename never succeeds, so a move has to
    // find another way. The link makes a real hard link when links is true, so the outcome on disk
    // can be checked.
    previous_ = cv::set_move_calls({
        .rename2 = flags_refused_rename2,
        .link =
            [links](const char* from, const char* to) {
              // EPERM is what link gives on a file system that has no hard links.
              if (!links) return EPERM;
              return ::link(from, to) == 0 ? 0 : errno;
            },
    });
  }
  // Puts back whatever was installed before, so nested guards unwind correctly as long as they are
  // destroyed in reverse order.
  ~FlagsRefused() { cv::set_move_calls(std::move(previous_)); }

 private:
  cv::MoveCalls previous_;
};

// Makes success and failure one comparable string, so a table column can hold either.
std::string outcome(const cv::Result<>& got) { return got ? "ok" : got.error().message; }

TEST_F(StateFiles, WithoutTheRenameFlagsMovesStillNeverReplace) {
  const std::string taken = "File exists (os error 17)";
  for (bool links : {true, false}) {
    SCOPED_TRACE(links ? "links work" : "links refused");
    // Each round has a folder of its own, so the second doesn't meet the names the first one
    // moved.
    const fs::path dir = env.root() / (links ? "linking" : "unlinkable");
    put(dir / "file", "moved");
    put(dir / "folder" / "inside", "inside");
    put(dir / "other", "other");
    put(dir / "kept", "kept");
    fs::create_directories(dir / "empty");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink("other", dir / "link");
    // Installed after the setup and destroyed at the end of the round, so the next round puts the
    // real calls back before it installs its own.
    FlagsRefused refused(links);

    // The rows run in order on one folder and build on each other: folder2 in the sixth row exists
    // only because the second row created it. Folders can't be hard-linked, so the folder rows
    // need a way other than link and unlink even in the round where links work.
    struct Case {
      const char* from;
      const char* to;
      std::string expected;
    } cases[] = {
        {"file", "file2", "ok"},
        {"folder", "folder2", "ok"},
        {"link", "link2", "ok"},
        {"other", "kept", taken},
        {"other", "empty", taken},
        {"folder2", "empty", taken},  // a plain rename would replace the empty folder
        {"other", "dangling", taken},
        {"missing", "anywhere", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases)
      EXPECT_EQ(outcome(cv::rename_no_replace(dir / c.from, dir / c.to)), c.expected)
          << c.from << " to " << c.to;
    // Seven entries went in and seven remain. Three have new names, and the refused moves left
    // both of their ends in place.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling", "empty", "file2", "folder2",
                                                       "kept", "link2", "other"}));
    EXPECT_EQ(read_file(dir / "file2"), "moved");
    EXPECT_EQ(read_file(dir / "folder2" / "inside"), "inside");
    EXPECT_EQ(read_file(dir / "kept"), "kept");
    EXPECT_EQ(fs::read_symlink(dir / "link2"), "other");  // the link moved, not its target

    auto name_at = [&](std::uint64_t n) { return dir / ("n" + std::to_string(n)); };
    put(name_at(1), "first");
    // An empty folder is a taken name too. With n1 a file and n2 this folder, the file goes to n3
    // and then the folder to n4; a plain rename would have put the folder over n2.
    fs::create_directories(name_at(2));
    auto free = cv::move_to_free_name(dir / "file2", name_at);
    ASSERT_TRUE(free) << free.error().message;
    EXPECT_EQ(*free, name_at(3));
    EXPECT_EQ(read_file(name_at(3)), "moved");
    EXPECT_EQ(read_file(name_at(1)), "first");
    auto folder = cv::move_to_free_name(dir / "folder2", name_at);
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, name_at(4));
    EXPECT_EQ(read_file(name_at(4) / "inside"), "inside");

    auto exchanged = cv::exchange_paths(dir / "other", dir / "kept");
    ASSERT_TRUE(exchanged) << exchanged.error().message;
    // Refused flags are not an error here: the call succeeds with the value unsupported and leaves
    // both files as they were. A caller must look at the value, not just at success.
    EXPECT_EQ(*exchanged, cv::Exchanged::unsupported);
    EXPECT_EQ(read_file(dir / "other"), "other");
    EXPECT_EQ(read_file(dir / "kept"), "kept");
  }
}

// A kill between the link and the unlink of the road above leaves two names
// of one file: the next move between them finishes the first. One name
// reached two ways is no such pair: unlinking it would lose the file. Run in
// root, on whatever file system holds it.
void cut_moves_are_finished(const fs::path& root) {
  const std::string taken = "File exists (os error 17)";
  const fs::path dir = root / "moves";
  // Each row sets up its own state through leave, which runs after the folder has been emptied.
  // The paths are only names until then, so building the table touches no file.
  struct Case {
    const char* what;
    std::function<void()> leave;  // what lies at from and to before the move
    fs::path from, to;
    std::string expected;
    std::vector<std::string> left;  // in dir afterwards
    const char* holder;             // the one that holds the file's bytes
  };
  // The state an interrupted move leaves: a and b are two entries for one inode, as after the link
  // and before the unlink.
  auto pair = [&] {
    put(dir / "a", "one file");
    ASSERT_EQ(::link((dir / "a").c_str(), (dir / "b").c_str()), 0);
  };
  const Case cases[] = {
      {"two names of one file", pair, dir / "a", dir / "b", "ok", {"b"}, "b"},
      {"another file at the new name",
       [&] {
         put(dir / "a", "one file");
         put(dir / "b", "another");
       },
       dir / "a", dir / "b", taken, {"a", "b"}, "a"},
      {"the same name twice, the file linked elsewhere too",
       [&] {
         put(dir / "a", "one file");
         // Raises the file's link count to 2, the same as in a real leftover pair. Inode and count
         // therefore can't tell the two situations apart, yet from and to are a single entry here
         // and unlinking it would take the file out of dir.
         ASSERT_EQ(::link((dir / "a").c_str(), (root / "elsewhere").c_str()), 0);
       },
       dir / "a", dir / "a", taken, {"a"}, "a"},
      {"one name through a folder link, the file linked elsewhere too",
       [&] {
         put(dir / "a", "one file");
         ASSERT_EQ(::link((dir / "a").c_str(), (root / "elsewhere").c_str()), 0);
         // The paths through/a and moves/a differ as text but lead to one entry, so comparing path
         // strings wouldn't notice that they are the same name.
         fs::create_directory_symlink(dir, root / "through");
       },
       dir / "a", root / "through" / "a", taken, {"a"}, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share these paths, and link or symlink creation would fail on a leftover.
    // fs::remove doesn't follow a link, so it takes away through and not the folder behind it, and
    // it merely returns false when there is nothing to remove.
    fs::remove_all(dir);
    fs::remove(root / "elsewhere");
    fs::remove(root / "through");
    fs::create_directories(dir);
    c.leave();
    EXPECT_EQ(outcome(cv::rename_no_replace(c.from, c.to)), c.expected);
    EXPECT_EQ(names_in(dir), c.left);
    EXPECT_EQ(read_file(dir / c.holder), "one file");
  }

  // move_to_free_name takes the name that is already the file's.
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto name_at = [&](std::uint64_t n) { return dir / ("n" + std::to_string(n)); };
  put(dir / "a", "one file");
  put(name_at(1), "another");
  // n2 is now a second name of a. The search passes n1, which holds another file, and stops at n2
  // by dropping the name a. Going on to n3 would leave the file with two names.
  ASSERT_EQ(::link((dir / "a").c_str(), name_at(2).c_str()), 0);
  auto moved = cv::move_to_free_name(dir / "a", name_at);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, name_at(2));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(read_file(name_at(2)), "one file");
  EXPECT_EQ(read_file(name_at(1)), "another");
}

TEST_F(StateFiles, AMoveCutShortBetweenItsTwoStepsIsFinished) {
  {
    // Working flags don't settle this case: the kernel answers EEXIST for two names of one file,
    // so the leftover pair still has to be recognised.
    SCOPED_TRACE("where the rename flags work");
    cut_moves_are_finished(env.root() / "plain");
  }
  SCOPED_TRACE("where the file system refuses the rename flags");
  // Links stay allowed, as the leftover state comes from the link-then-unlink way. The guard has
  // to live until the shared body has returned.
  FlagsRefused refused(true);
  cut_moves_are_finished(env.root() / "refused");
}

fs::path folder_made(const fs::path& path) {
  // Returns the path so that a member initialiser can create the folder and store it in one
  // expression.
  fs::create_directories(path);
  return path;
}

// A real FUSE disk (bindfs), which refuses renameat2's flags.
class StateFilesOnFuse : public StateFiles {
 protected:
  void SetUp() override { CV_NEED_MOUNT(disk); }
  // Must stay above disk: members are initialised in this order, and the folder has to exist
  // before it is mounted. Destruction runs the other way, so disk goes before env.
  fs::path root = folder_made(env.root() / "fuse");
  cv::test::FuseMount disk{root};
};

TEST_F(StateFilesOnFuse, TheFakeOfAFileSystemWithoutTheFlagsAnswersAsBindfsDoes) {
  put(root / "file", "file");
  ASSERT_EQ(::link((root / "file").c_str(), (root / "second name").c_str()), 0);
  put(root / "other", "other");
  fs::create_directories(root / "folder");
  struct Case {
    const char* from;
    const char* to;
    unsigned flags;
  } cases[] = {
      {"file", "free", RENAME_NOREPLACE},
      {"folder", "free", RENAME_NOREPLACE},
      {"file", "other", RENAME_NOREPLACE},
      {"file", "second name", RENAME_NOREPLACE},
      {"file", "file", RENAME_NOREPLACE},
      {"file", "folder", RENAME_NOREPLACE},
      {"missing", "other", RENAME_NOREPLACE},
      {"missing", "free", RENAME_NOREPLACE},
      {"file", "no folder/free", RENAME_NOREPLACE},
      {"file", "other", RENAME_EXCHANGE},
      {"file", "second name", RENAME_EXCHANGE},
      {"file", "free", RENAME_EXCHANGE},
      {"missing", "other", RENAME_EXCHANGE},
  };
  for (const auto& c : cases) {
    const auto from = root / c.from, to = root / c.to;
    // The fake is asked first and changes nothing on disk, so the real call sees the same tree.
    // The listing after the loop shows that the real calls moved nothing either, which keeps the
    // rows independent of each other.
    int faked = flags_refused_rename2(from.c_str(), to.c_str(), c.flags);
    int real = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), c.flags) == 0 ? 0 : errno;
    EXPECT_EQ(faked, real) << c.from << " to " << c.to
                           << (c.flags == RENAME_NOREPLACE ? ", not replacing" : ", exchanged");
  }
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"file", "folder", "other", "second name"}));
}

// Needs no FlagsRefused, since the mount under root refuses the flags by itself.
TEST_F(StateFilesOnFuse, AMoveCutShortBetweenItsTwoStepsIsFinished) { cut_moves_are_finished(root); }

TEST_F(StateFiles, AnExchangeSwapsBothInOneStep) {
  // One side is a folder and the other a file, so the swap is also shown to work across kinds.
  // Afterwards a is the file and b the folder.
  put(env.root() / "a" / "inside", "a");
  put(env.root() / "b", "b");
  auto swapped = cv::exchange_paths(env.root() / "a", env.root() / "b");
  ASSERT_TRUE(swapped) << swapped.error().message;
  EXPECT_EQ(*swapped, cv::Exchanged::swapped);
  EXPECT_EQ(read_file(env.root() / "a"), "b");
  EXPECT_EQ(read_file(env.root() / "b" / "inside"), "a");
  // A missing side is a real error, unlike the unsupported value a file system without the flags
  // gives.
  auto missing = cv::exchange_paths(env.root() / "a", env.root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST_F(StateFiles, SurroundingWhitespaceIsAllowed) {
  put(target, " \r\n{\"count\": 7}\n\t ");
  auto got = cv::read_json_file(target);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["count"], 7);
}

// One field of the wrong type makes the whole record absent; there is no half-filled result.
// Numbers aren't coerced either: -1 doesn't wrap and 1.5 isn't cut to 1.
TEST_F(StateFiles, RecordReadingRules) {
  struct Case {
    const char* what;
    std::string bytes;
    bool present;
  } cases[] = {
      {"extra member ignored", R"({"name": "x", "other": [1, {"a": null}]})", true},
      {"absent fields default", R"({})", true},
      {"wrong type", R"({"name": 5})", false},
      {"null for a string", R"({"name": null})", false},
      {"negative count", R"({"count": -1})", false},
      {"fraction", R"({"count": 1.5})", false},
      {"array element of wrong type", R"({"tags": ["a", 1]})", false},
      {"not an object", R"(["name"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(target, c.bytes);
    EXPECT_EQ(cv::read_json_file_as<Sample>(target).has_value(), c.present);
  }
}

TEST_F(StateFiles, AFailedRenameKeepsTheTargetAndCleansUp) {
  // Makes the target a folder with content. Renaming a file over a folder fails with EISDIR, so
  // the write gets as far as its temporary file, which must be gone afterwards.
  fs::create_directories(target / "inside");
  auto got = cv::write_json_file(target, cv::ordered_json::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

// What was flushed, and what the target held at that moment.
struct Flush {
  std::string what;  // "temporary" (a file beside the target), "folder" or the name
  std::string target_then;
  bool operator==(const Flush&) const = default;
};

class Flushes {
 public:
  Flushes(const fs::path& target, int fail_with = 0) {
    // The hook captures this, so the object has to stay where it is while installed. It stands in
    // for fsync and keeps its convention: 0, or -1 with errno set.
    previous_ = cv::set_file_sync([this, target, fail_with](int fd) {
      std::error_code ec;
      // The hook gets only a descriptor, so the path comes from the kernel's link for it. That
      // link gives the resolved path, so the comparisons below need a target spelled without
      // symbolic links.
      auto name = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
      std::string what = name.string();
      if (name == target.parent_path()) what = "folder";
      else if (name.parent_path() == target.parent_path() &&
               name.filename().string().starts_with(target.filename().string() + ".tmp."))
        what = "temporary";
      // Recorded before the flush is made or refused, so a failing one is listed too. Reading the
      // target at this moment is what shows whether the rename has happened yet.
      seen.push_back({what, read_file(target)});
      if (fail_with == 0) return ::fsync(fd);
      // Set last, because the file reads above may change errno themselves.
      errno = fail_with;
      return -1;
    });
  }
  ~Flushes() { cv::set_file_sync(previous_); }
  std::vector<Flush> seen;

 private:
  cv::FileSync previous_;
};

TEST_F(StateFiles, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
  put(target, "old");
  Flushes flushes(target);
  ASSERT_TRUE(cv::write_file_atomically(target, "new"));
  // The order is the point: while the temporary is flushed the target still holds the old bytes,
  // and when the folder is flushed it already holds the new ones. Renaming before the first flush
  // could leave an incomplete file after a power loss, and without the second the rename itself
  // might not last.
  EXPECT_EQ(flushes.seen, (std::vector<Flush>{{"temporary", "old"}, {"folder", "new"}}));
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(StateFiles, AFailedFlushKeepsTheOldFileAndRemovesTheTemporary) {
  put(target, "old");
  // The error comes at the first flush, so the write has to stop before the rename.
  Flushes flushes(target, EIO);
  auto got = cv::write_file_atomically(target, "new");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Input/output error (os error 5)");
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(StateFiles, AParentThatIsAFileIsReportedAndTouchesNothing) {
  put(target, "{\"count\": 1}");
  auto blocked = target / "child.json";
  auto got = cv::write_json_file(blocked, cv::ordered_json::object());
  ASSERT_FALSE(got);
  // Only the form of the message is checked, not the number, since the error depends on which step
  // first meets the file used as a folder.
  EXPECT_NE(got.error().message.find("(os error "), std::string::npos);
  EXPECT_EQ(read_file(target), "{\"count\": 1}");
}

TEST_F(StateFiles, ConcurrentWritersNeverCorruptTheFile) {
  auto value_of = [](char fill) {
    cv::ordered_json v = cv::ordered_json::object();
    // Large and made of one repeated letter, so a cut or mixed file shows up as a wrong length or
    // a second letter.
    v["name"] = std::string(200000, fill);
    return v;
  };
  std::atomic<bool> bad_write{false}, bad_read{false}, stop{false};
  auto writer = [&](char fill) {
    auto value = value_of(fill);
    for (int i = 0; i < 30; ++i)
      if (!cv::write_json_file(target, value)) bad_write = true;
  };
  // Written before the reader starts, because the reader counts an absent file as a bad read.
  ASSERT_TRUE(cv::write_json_file(target, value_of('c')));
  std::thread reader([&] {
    while (!stop) {
      auto got = cv::read_json_file_as<Sample>(target);
      if (!got) {
        bad_read = true;
        continue;
      }
      auto& name = got->name;
      // The length is compared first, so name[0] is only used on a name of the full length.
      if (name.size() != 200000 || name.find_first_not_of(name[0]) != std::string::npos)
        bad_read = true;
    }
  });
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  // Set only once both writers are joined, so the reader runs alongside all their writes. The
  // plain checks below come after its own join.
  stop = true;
  reader.join();
  EXPECT_FALSE(bad_write);
  EXPECT_FALSE(bad_read);
  auto last = cv::read_json_file_as<Sample>(target);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->name.size(), 200000u);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(StateFiles, TheFileLockSerialisesReadModifyWriteUnderAnySpelling) {
  // The folder must exist first: the other spelling steps through b and back, and the system can't
  // resolve that while b is missing.
  fs::create_directories(target.parent_path());
  auto other_spelling = target.parent_path() / "." / ".." / "b" / "state.json";
  auto bump = [&](const fs::path& spelling) {
    for (int i = 0; i < 40; ++i) {
      // Held to the end of the loop body, so the read, the increment and the write form one step.
      // Were it released before the write, two threads could read the same count and one increment
      // would be lost.
      auto lock = cv::lock_state_file(spelling);
      auto current = cv::read_json_file_as<Sample>(target).value_or(Sample{});
      ++current.count;
      ASSERT_TRUE(cv::write_json_file(target, cv::record_to_json(current)));
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(bump, i % 2 ? target : other_spelling);
  for (auto& t : threads) t.join();
  // Six threads with 40 rounds each give 240. The first round finds no file and starts from a
  // default Sample with count 0.
  EXPECT_EQ(cv::read_json_file_as<Sample>(target)->count, 240u);
}

TEST_F(StateFiles, OwnerOnlyFilesAreCreatedWithoutGroupOrOtherAccess) {
  struct Case {
    cv::FileAccess access;
    fs::perms expected;
  } cases[] = {
      {cv::FileAccess::owner_only, fs::perms::owner_read | fs::perms::owner_write},
      {cv::FileAccess::normal, fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read},
  };
  // Fixes the mask, so the normal case doesn't depend on the caller's: 0666 without 022 is 0644.
  // The mask belongs to the whole process and is put back at the end.
  auto old_mask = ::umask(022);
  for (const auto& c : cases) {
    // Removed so that each row tests the mode a new file is created with, not the one left by the
    // row before.
    fs::remove(target);
    ASSERT_TRUE(cv::write_json_file(target, cv::ordered_json::object(), c.access));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, c.expected);
  }
  ::umask(old_mask);
}

}  // namespace
