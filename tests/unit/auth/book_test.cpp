// The account book: sealing, reading rules, the three commands, and a file
// that no longer opens being kept aside.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "auth/commands.hpp"
#include "auth/book_crypto.hpp"
#include "auth_fixture.hpp"
#include "app/command_table.hpp"
#include "app/data_folder.hpp"
#include "support/hang_guard.hpp"

namespace cv::test {
namespace {

namespace fs = std::filesystem;
using auth::Book;

// Turns a reply or a refusal into one string, so that a single comparison covers both: the dumped
// JSON, or "error: " and the message.
std::string summaries(const Result<ordered_json>& reply) {
  return reply ? reply->dump() : "error: " + reply.error().message;
}

// The mask drops the file type and leaves the permission bits, so 0600 is read and write for the
// owner alone. The struct starts zeroed, so a missing file gives 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class BookTest : public AuthTest {};

TEST_F(BookTest, NoFileListsNothingAndWritesNothing) {
  EXPECT_EQ(summaries(auth::list_accounts()), "[]");
  EXPECT_FALSE(fs::exists(auth::accounts_path()));
}

TEST_F(BookTest, SealedFileRoundTripsAndHoldsNoTokenOrName) {
  Book book{"u2", {account("u1", "Alex", 5), account("u2", "Steve", 1'800'000'000)}};
  // Easily found markers: if a token were written in clear, the search of the raw bytes below
  // would hit them.
  book.accounts[0].refresh_token = "M.C105_BAY.secret-refresh";
  book.accounts[0].mc_token = "eyJhbGciOi.secret-game";
  ASSERT_TRUE(auth::save_book(book));

  std::string raw = read_raw(auth::accounts_path());
  // Field names are searched for as well as values, because the whole text has to be sealed and
  // not just the tokens in it.
  for (const char* clear : {"secret-refresh", "secret-game", "Alex", "refresh_token", "selected"})
    EXPECT_EQ(raw.find(clear), std::string::npos) << clear;
  EXPECT_EQ(mode_of(auth::accounts_path()), 0600u);

  Book back = auth::load_book();
  // This compares the whole record; the list reply below carries just uuid, name and selected.
  EXPECT_EQ(record_to_json(back), record_to_json(book));
  EXPECT_EQ(summaries(auth::list_accounts()), R"([{"uuid":"u1","name":"Alex","selected":false},)"
                                              R"({"uuid":"u2","name":"Steve","selected":true}])");
}

// The last case saves while the store is silent and reads once it answers. The book must still
// open with the key from the file, and reading must not copy that key into the store.
TEST_F(BookTest, KeyLivesInTheSecretStoreWhenOneAnswersElseInAnOwnerOnlyFile) {
  const fs::path key_file = env.config() / "CorvaneLauncher" / "accounts.key";
  struct Case {
    const char* name;
    bool store_answers;
    bool answers_later;  // the store starts answering after the first save
    bool key_in_store, key_in_file;
  } cases[] = {
      {"store", true, true, true, false},
      {"no store", false, false, false, true},
      {"store appears later", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. A key or book left by the case before could be picked up again
    // and hide where this case puts its key.
    secrets->kept.clear();
    fs::remove(key_file);
    fs::remove(auth::accounts_path());
    secrets->answers = c.store_answers;
    ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
    secrets->answers = c.answers_later;
    EXPECT_EQ(names(), std::vector<std::string>{"Alex"});
    EXPECT_EQ(secrets->kept.count("accounts-key") == 1, c.key_in_store);
    EXPECT_EQ(fs::exists(key_file), c.key_in_file);
    if (c.key_in_file) {
      EXPECT_EQ(mode_of(key_file), 0600u);
      EXPECT_EQ(read_raw(key_file).size(), 64u);
    }
  }
}

TEST_F(BookTest, ContentThatDoesNotReadIsTheEmptyBook) {
  // Texts sealed here do open, so those cases fail in the reading of the JSON. The first two cases
  // are written unsealed and fail before that.
  auto sealed = [](const std::string& text) { return *auth::seal_book_text(text); };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not sealed", "{\"selected\":\"u1\",\"accounts\":[]}"},
      {"too short", "abc"},
      {"key given twice", sealed(R"({"selected":"a","selected":"b"})")},
      {"wrong type", sealed(R"({"accounts":[{"uuid":"u1","mc_expires":"5"}]})")},
      {"trailing text", sealed(R"({"selected":""} x)")},
      {"negative expiry", sealed(R"({"accounts":[{"uuid":"u1","mc_expires":-1}]})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw(auth::accounts_path(), c.bytes);
    // One bad field empties the whole book: the account with "mc_expires" given as text is not
    // listed with a default in its place.
    EXPECT_EQ(summaries(auth::list_accounts()), "[]");
    EXPECT_EQ(read_raw(auth::accounts_path()), c.bytes);  // reading never touches it
  }
}

TEST_F(BookTest, MissingFieldsTakeTheirDefaults) {
  // The unknown member "extra" is passed over, unlike a known member of the wrong type, which
  // makes the whole book read as empty.
  write_raw(auth::accounts_path(),
            *auth::seal_book_text(R"({"accounts":[{"uuid":"u1","name":"Alex","extra":1}]})"));
  Book book = auth::load_book();
  ASSERT_EQ(book.accounts.size(), 1u);
  EXPECT_EQ(book.selected, "");
  EXPECT_EQ(book.accounts[0].mc_expires, 0u);
  EXPECT_EQ(book.accounts[0].refresh_token, "");
}

TEST_F(BookTest, AFileThatNoLongerOpensIsMovedAsideBeforeANewBookIsWritten) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  const std::string old_bytes = read_raw(auth::accounts_path());
  secrets->kept.clear();  // the key is gone: the file no longer opens
  EXPECT_EQ(summaries(auth::list_accounts()), "[]");
  // The book reads as empty, so u1 is not found. The refusal must come without a write: neither
  // listing nor a failed selection moves the file, that is left to a save.
  EXPECT_EQ(summaries(auth::select_account("u1")), "error: That account is gone.");
  EXPECT_EQ(read_raw(auth::accounts_path()), old_bytes);

  ASSERT_TRUE(auth::save_book({"u9", {account("u9", "Steve")}}));
  fs::path aside = auth::accounts_path();
  // += appends to the file name itself and gives accounts.dat.unreadable, where /= would name a
  // file in a folder below.
  aside += ".unreadable";
  EXPECT_EQ(read_raw(aside), old_bytes);
  EXPECT_EQ(names(), std::vector<std::string>{"Steve"});
  // A readable file is simply replaced: the kept copy stays as it was.
  ASSERT_TRUE(auth::save_book({"", {}}));
  EXPECT_EQ(read_raw(aside), old_bytes);
}

TEST_F(BookTest, FifosInPlaceOfTheBookOrTheKeyFileWaitForNothing) {
  fs::create_directories(auth::accounts_path().parent_path());
  ASSERT_EQ(::mkfifo(auth::accounts_path().c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so the call runs under a time
  // limit. An empty result means that it didn't finish.
  auto listed = finishes_within([] { return summaries(auth::list_accounts()); });
  ASSERT_TRUE(listed) << "reading the book waited on the FIFO";
  EXPECT_EQ(*listed, "[]");
  // Two results in one: the outer tells whether the call ended in time, the inner whether the save
  // worked. They are checked in that order because the inner one exists only if the outer does.
  auto saved = finishes_within([] { return auth::save_book({"u1", {account("u1", "Alex")}}); });
  ASSERT_TRUE(saved) << "saving the book waited on the FIFO";
  ASSERT_TRUE(*saved) << saved->error().message;
  fs::path aside = auth::accounts_path();
  aside += ".unreadable";
  // The FIFO itself is moved aside, like a book that doesn't open. symlink_status looks at the
  // entry without opening it, so the check can't block either.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(aside)));
  EXPECT_EQ(names(), std::vector<std::string>{"Alex"});

  // Without a keyring the key file is read: a FIFO there is no key, and the
  // new key file takes its place.
  const fs::path key_file = env.config() / "CorvaneLauncher" / "accounts.key";
  // This book is sealed with the key in the store. Left in place while the store is silent, it
  // would make the next save refuse and the key file would never come into play.
  fs::remove(auth::accounts_path());
  secrets->kept.clear();
  secrets->answers = false;
  fs::create_directories(key_file.parent_path());
  ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
  saved = finishes_within([] { return auth::save_book({"u2", {account("u2", "Steve")}}); });
  ASSERT_TRUE(saved) << "reading the key file waited on the FIFO";
  ASSERT_TRUE(*saved) << saved->error().message;
  EXPECT_EQ(read_raw(key_file).size(), 64u);
  EXPECT_EQ(names(), std::vector<std::string>{"Steve"});
}

TEST_F(BookTest, EachBookThatNoLongerOpensKeepsANameOfItsOwn) {
  const fs::path folder = auth::accounts_path().parent_path();
  std::vector<std::string> kept;  // the books moved aside, oldest first
  for (const char* name : {"Alex", "Steve", "Kai", "Noor"}) {
    SCOPED_TRACE(name);
    // Read before the save, which moves the book away. The first round finds no book, so four
    // names leave three kept copies.
    if (fs::exists(auth::accounts_path())) kept.push_back(read_raw(auth::accounts_path()));
    secrets->kept.clear();  // each start finds the key of the book before gone
    ASSERT_TRUE(auth::save_book({"", {account(name, name)}}));
    EXPECT_EQ(names(), std::vector<std::string>{name});
  }
  const char* asides[] = {"accounts.dat.unreadable", "accounts.dat.unreadable.2",
                          "accounts.dat.unreadable.3"};
  ASSERT_EQ(kept.size(), std::size(asides));
  // The first copy has no number and the next one starts at 2: Alex is in .unreadable, Steve in
  // .unreadable.2 and Kai in .unreadable.3, while Noor's book is the one in use.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(read_raw(folder / asides[i]), kept[i]);
}

TEST_F(BookTest, AnUnreachableKeyringKeepsTheBookInPlaceAndWritesNothing) {
  const fs::path key_file = env.config() / "CorvaneLauncher" / "accounts.key";
  const std::string unreachable =
      "The keyring can't be reached, so the saved accounts can't be opened. Unlock the keyring "
      "and try again.";
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  const std::string before = read_raw(auth::accounts_path());
  // A silent store is not the same as a store without the key: the key may still be there, so the
  // book must not be given up. Reading shows an empty list, and writing is refused.
  secrets->answers = false;  // one start without the keyring
  EXPECT_EQ(summaries(auth::list_accounts()), "[]");
  auto saved = auth::save_book({"u9", {account("u9", "Steve")}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, unreachable);
  // Removing reports the refusal too, and doesn't answer with the empty list that reading gives at
  // this point.
  EXPECT_EQ(summaries(auth::remove_account("u1")), "error: " + unreachable);
  EXPECT_EQ(read_raw(auth::accounts_path()), before);
  std::vector<std::string> files;
  // Lists the whole folder, so a temporary file or a copy moved aside would show up as well.
  for (const auto& entry : fs::directory_iterator(auth::accounts_path().parent_path()))
    files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"accounts.dat"});
  EXPECT_FALSE(fs::exists(key_file));

  secrets->answers = true;  // the next start, with the keyring back
  EXPECT_EQ(names(), std::vector<std::string>{"Alex"});
}

// Each first book is sealed while the store is silent, so its key lies in the key file; then the
// keys are changed. If the file's key still fits, the book is replaced without a copy, even with
// another key in the store. In the second case the store stays silent, yet the save goes through
// because there is a key file to use. The test above has none, and there the save is refused.
TEST_F(BookTest, EveryKeyWithinReachIsTriedAndOnlyASilentKeyringKeepsABookThatDoesNotOpen) {
  const fs::path key_file = env.config() / "CorvaneLauncher" / "accounts.key";
  // As long as the content of a written key file, so it is wrong by its value and not by its size.
  const std::string other_key(64, 'a');
  struct Case {
    const char* name;
    std::function<void()> after_first_save;  // the first book is sealed with the key file's key
    bool keyring_answers;
    std::vector<std::string> opened;      // what the first book reads as
    std::vector<std::string> after_save;  // what a second save leaves readable
    bool moved_aside;
  } cases[] = {
      {"the keyring is back holding a key of its own",
       [&] { secrets->kept["accounts-key"] = other_key; }, true, {"Alex"}, {"Steve"}, false},
      {"the key file's key no longer opens it", [&] { write_raw(key_file, other_key); }, false,
       {}, {"Steve"}, true},
      {"the key file is gone and the keyring has another key",
       [&] { fs::remove(key_file); secrets->kept["accounts-key"] = other_key; }, true, {},
       {"Steve"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    secrets->kept.clear();
    fs::remove(key_file);
    fs::remove(auth::accounts_path());
    // A copy left by an earlier case would pass for this one's, and would push a new copy on to
    // the next number.
    fs::remove(fs::path(auth::accounts_path()) += ".unreadable");
    secrets->answers = false;
    ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
    const std::string first = read_raw(auth::accounts_path());
    c.after_first_save();
    secrets->answers = c.keyring_answers;
    EXPECT_EQ(names(), c.opened);

    ASSERT_TRUE(auth::save_book({"u9", {account("u9", "Steve")}}));
    EXPECT_EQ(names(), c.after_save);
    fs::path aside = auth::accounts_path();
    aside += ".unreadable";
    EXPECT_EQ(fs::exists(aside), c.moved_aside);
    if (c.moved_aside) {
      // The copy must hold the exact bytes of the first book, so that it could still be opened
      // should its key turn up again.
      EXPECT_EQ(read_raw(aside), first);
    }
  }
}

// Selecting needs a known uuid, while removing an unknown one succeeds and changes nothing.
// Removing the selected account moves the selection to the first one left, or to "" if none is.
// Removing anything else leaves the selection alone, even one that matches no account.
TEST_F(BookTest, SelectAndRemove) {
  // u2 is there twice, as B and B2, to show that removing takes out each match: the result is
  // "u1:A,C".
  const Book start{
      "u2", {account("u1", "A"), account("u2", "B"), account("u3", "C"), account("u2", "B2")}};
  struct Case {
    const char* name;
    Book book;
    bool select;  // else remove
    const char* uuid;
    const char* reply;  // selected uuid, then the names in order
  } cases[] = {
      {"select another", start, true, "u3", "u3:A,B,C,B2"},
      {"select the selected one", start, true, "u2", "u2:A,B,C,B2"},
      {"select an unknown one", start, true, "zz", "That account is gone."},
      {"remove the selected, with duplicates", start, false, "u2", "u1:A,C"},
      {"remove another", start, false, "u3", "u2:A,B,B2"},
      {"remove an unknown one", start, false, "zz", "u2:A,B,C,B2"},
      {"remove the only one", {"u1", {account("u1", "A")}}, false, "u1", ":"},
      {"selection matching nothing stays", {"gone", {account("u1", "A")}}, false, "zz", "gone:A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(auth::save_book(c.book));
    auto reply = c.select ? auth::select_account(c.uuid) : auth::remove_account(c.uuid);
    Book after = auth::load_book();
    std::string got = after.selected + ":";
    // Builds the compact form used in the table: the selected uuid, a colon, then the names with a
    // comma before each but the first.
    for (std::size_t i = 0; i < after.accounts.size(); ++i)
      got += (i ? "," : "") + after.accounts[i].name;
    // For a refusal c.reply holds the message, and the stored book must equal the one saved at the
    // start of the case.
    if (!reply) {
      EXPECT_EQ(reply.error().message, c.reply);
      EXPECT_EQ(record_to_json(after), record_to_json(c.book));
      continue;
    }
    EXPECT_EQ(got, c.reply);
    // The reply is compared with one built from a fresh load, so it has to show what was really
    // written.
    EXPECT_EQ(reply->dump(), auth::accounts_reply(auth::account_list(after)).dump());
  }
}

TEST_F(BookTest, DuplicateUuidsBothShowAsSelected) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "A"), account("u1", "A2")}}));
  EXPECT_EQ(
      summaries(auth::list_accounts()),
      R"([{"uuid":"u1","name":"A","selected":true},{"uuid":"u1","name":"A2","selected":true}])");
}

TEST_F(BookTest, LeftoverTemporaryFilesDoNotStopASaveAndGoAtTheNextStart) {
  // An older build's fixed name, and the name this process's first write
  // would take, left by a killed process that had the same id.
  const fs::path folder = env.data() / "CorvaneLauncher";
  // Temporary names end in the process id and a counter, so a later process with the same id can
  // meet a name that is already taken.
  const fs::path leftovers[] = {folder / "accounts.tmp",
                                folder / ("accounts.dat.tmp." + std::to_string(::getpid()) + ".0")};
  for (const auto& tmp : leftovers) write_raw(tmp, "half a book");
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  EXPECT_EQ(names(), std::vector<std::string>{"Alex"});
  // The save must get past the taken name without writing over that file or removing it; clearing
  // up is not its task.
  for (const auto& tmp : leftovers) EXPECT_EQ(read_raw(tmp), "half a book") << tmp;
  // Taking the data folder is what a start does. It removes both leftovers and must leave
  // accounts.dat as it is.
  ASSERT_TRUE(app::take_data_folder());
  for (const auto& tmp : leftovers) EXPECT_FALSE(fs::exists(tmp)) << tmp;
  EXPECT_EQ(names(), std::vector<std::string>{"Alex"});
}

TEST_F(BookTest, AFailedWriteKeepsTheOldBookAndSaysWhy) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "Alex")}}));
  // A file system that takes no more than 8 bytes per file; this case runs
  // in a process of its own.
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG; the signal's default action
  // would end the process.
  rlimit before{};
  ::getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit goes down. The hard limit stays, so the old value can be set again without
  // special rights.
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The limit spans this one call and is put back before the first ASSERT, which could leave the
  // test early.
  auto saved = auth::save_book({"", {}});
  ::setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(saved);
  // 27 is EFBIG on Linux.
  EXPECT_EQ(saved.error().message, "File too large (os error 27)");
  EXPECT_EQ(names(), std::vector<std::string>{"Alex"});
  // The dot at the end of the prefix lets accounts.dat itself pass and catches names such as
  // accounts.dat.tmp.* or a copy moved aside.
  for (const auto& entry : fs::directory_iterator(auth::accounts_path().parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("accounts.dat.")) << entry.path();
}

}  // namespace
}  // namespace cv::test

namespace cv::test {
namespace {

TEST_F(BookTest, NoPlaceForAKeyWritesNothing) {
  secrets->answers = false;
  // A plain file under the folder's name means that accounts.key can't be created below it. With
  // the store silent as well, the key has nowhere to go.
  write_raw(env.config() / "CorvaneLauncher", "a file where the folder should be");
  auto saved = auth::save_book({"u1", {account("u1", "Alex")}});
  ASSERT_FALSE(saved);
  // A book sealed with a key that was not kept could never be opened again, so the save stops
  // before it writes.
  EXPECT_EQ(saved.error().message, "The keyring couldn't encrypt the account file.");
  EXPECT_FALSE(std::filesystem::exists(auth::accounts_path()));
}

}  // namespace
}  // namespace cv::test

namespace cv::test {
namespace {

TEST_F(BookTest, CommandsAnswerThroughTheTable) {
  ASSERT_TRUE(auth::save_book({"u1", {account("u1", "A"), account("u2", "B")}}));
  // Runs a command by its name, as the table holds it. The name must be in the table, because the
  // result of find is used unchecked.
  auto run = [](const char* name, json args) {
    app::Call call{name, std::move(args), {}, nullptr};
    return app::command_table().find(name)->run(call);
  };
  app::Reply picked = run("select_account", {{"uuid", "u2"}});
  EXPECT_EQ(picked.kind, app::Reply::Kind::Json);
  EXPECT_EQ(picked.body,
            R"([{"uuid":"u1","name":"A","selected":false},{"uuid":"u2","name":"B","selected":true}])");
  app::Reply gone = run("select_account", {{"uuid", "zz"}});
  EXPECT_EQ(gone.kind, app::Reply::Kind::Error);
  EXPECT_EQ(gone.body, "That account is gone.");
  // The calls build on each other: u2 was selected above, so removing it hands the selection to
  // u1.
  EXPECT_EQ(run("remove_account", {{"uuid", "u2"}}).body,
            R"([{"uuid":"u1","name":"A","selected":true}])");
  EXPECT_EQ(run("list_accounts", json::object()).body,
            R"([{"uuid":"u1","name":"A","selected":true}])");
  // No sign-in is under way here, and cancelling still answers, with JSON null.
  EXPECT_EQ(run("login_cancel", json::object()).body, "null");
}

}  // namespace
}  // namespace cv::test
