/*
 * Runs update_check and update_install against a fake update site and checks the answer, the
 * requests made, the events sent, the pending slot and the files left on disk. The fixture lays
 * out an installed launcher in a temporary folder and points the update source at the site with a
 * fresh signing key. A test publishes a release, often with one thing wrong, and reads the outcome
 * as one line of text. Source, executable path, event sink, routes and slot are shared by the
 * process, so TearDown resets them after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>

#include "update/commands.hpp"
#include "fakes/update_site.hpp"
#include "base/digest.hpp"
#include "base/events.hpp"
#include "net/http.hpp"
#include "signer.hpp"
#include "support/files.hpp"
#include "support/temp_env.hpp"
#include "update/pending.hpp"
#include "update/update.hpp"
#include "update/updater.hpp"

namespace {

namespace fs = std::filesystem;
using cv::test::Release;
using cv::test::SignForm;
using cv::test::TestSigner;
using cv::test::UpdateSite;
using namespace cv::update;

// The environment variable that replaces the configured manifest address; even an empty value
// counts as set.
constexpr const char* kOverride = "CV_LAUNCHER_UPDATES";
constexpr const char* kHttpsSentence =
    "The configured updater endpoint must use a secure protocol like `https`.";

// The launcher as installed: an executable with the "uninstall" marker beside it.
class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kOverride);
    // Installers are written under the temporary folder: this test's own.
    fs::create_directories(temp_dir());
    ::setenv("TMPDIR", temp_dir().c_str(), 1);
    // The source takes its address from the site and its key from the signer, so a release signed
    // by this signer is accepted and one by a stranger is not.
    site.route();
    set_update_source_for_tests(UpdateSource{site.manifest_url(), signer.public_key()});
    fs::create_directories(install_dir());
    std::ofstream(install_dir() / "corvane-launcher") << "exe";
    // Without this file beside the executable the check answers null and asks nothing.
    std::ofstream(install_dir() / "uninstall") << "marker";
    set_executable_for_tests(install_dir() / "corvane-launcher");
    // The sink keeps a pointer to this fixture, so TearDown has to remove it before the fixture
    // goes away. The lock allows events to come from another thread while the test reads the list.
    cv::set_event_sink([this](std::string_view name, const cv::ordered_json& payload) {
      std::lock_guard guard(events_lock);
      events.push_back(std::string(name) + " " + payload.dump());
    });
  }
  void TearDown() override {
    cv::set_event_sink({});
    // Empties the slot, as an update left waiting would answer the next test's check from memory.
    take_pending();
    set_update_source_for_tests(std::nullopt);
    set_executable_for_tests(std::nullopt);
    cv::net::clear_routes();
    ::unsetenv(kOverride);
    ::unsetenv("TMPDIR");
  }

  fs::path install_dir() const { return env.root() / "install"; }
  fs::path temp_dir() const { return env.root() / "tmp"; }

  // The signature is made before the installer text is moved into the release. A test that changes
  // the installer or signature afterwards breaks the match on purpose.
  Release release(std::string version, std::string installer = "#!/bin/sh\nexit 0\n") {
    Release r;
    r.version = std::move(version);
    r.notes = "Faster starts.";
    r.signature = signer.sign(installer);
    r.installer = std::move(installer);
    return r;
  }

  // Puts the three outcomes into one text: the update as JSON, "null" when there is none, or the
  // message after "error: ".
  std::string answer_text() {
    auto answer = update_check();
    return answer ? answer->dump() : "error: " + answer.error().message;
  }

  // Returns a copy made under the lock, so the caller can walk through it while the sink stays
  // active.
  std::vector<std::string> recorded() {
    std::lock_guard guard(events_lock);
    return events;
  }

  cv::test::TempEnv env;
  UpdateSite site;
  TestSigner signer;
  std::mutex events_lock;
  std::vector<std::string> events;
};

TEST_F(UpdateCommands, DownloadsANewerReleaseAndAnswersFromMemoryAfterwards) {
  site.publish(release("0.6.0"));
  EXPECT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");
  // One manifest and one installer request: the check downloads the installer as well and doesn't
  // leave that to the install.
  EXPECT_EQ(site.manifest_requests(), 1u);
  EXPECT_EQ(site.installer_requests(), 1u);
  auto waiting = pending_summary();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->version, "0.6.0");

  // A newer release meanwhile, and an override that would fail: neither is looked at.
  site.publish(release("0.7.0"));
  ::setenv(kOverride, "", 1);
  // The count is taken after the first check, so the comparison shows that the second one sent no
  // request. Had it read the empty override, it would have answered with an error.
  auto asked = site.request_count();
  EXPECT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");
  EXPECT_EQ(site.request_count(), asked);
}

TEST_F(UpdateCommands, WithoutTheMarkerFileNothingIsAsked) {
  site.publish(release("0.6.0"));
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // The cases build on one another: the first removes the marker file, which lets the second
  // create a folder under that name. The third has no parent folder in which a marker could be
  // looked for.
  const std::vector<Case> cases = {
      {"marker missing", [&] { fs::remove(install_dir() / "uninstall"); }},
      {"marker is a folder", [&] { fs::create_directory(install_dir() / "uninstall"); }},
      {"executable without a folder", [&] { set_executable_for_tests(fs::path("corvane-launcher")); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(answer_text(), "null") << c.what;
  }
  // Checked once after the loop, so a request made in any of the cases would show.
  EXPECT_EQ(site.request_count(), 0u);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(UpdateCommands, TheOverrideMustBeAnAbsoluteHttpsAddress) {
  site.publish(release("0.6.0"));
  // An empty value is an error and doesn't fall back to the configured address. The scheme is
  // judged on addresses that parse, so the sentence about https appears for well-formed http and
  // ftp ones.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"", "relative URL without a base"},
      {"updates.corvane.net/launcher/latest.json", "relative URL without a base"},
      {"https://updates.corvane.net:70000/launcher/latest.json", "invalid port number"},
      {"https:///", "empty host"},
      {"http://updates.corvane.net/launcher/latest.json", kHttpsSentence},
      {"ftp://updates.corvane.net/launcher/latest.json", kHttpsSentence},
  };
  for (const auto& [value, sentence] : cases) {
    ::setenv(kOverride, value, 1);
    EXPECT_EQ(answer_text(), "error: " + sentence) << '"' << value << '"';
  }
  EXPECT_EQ(site.request_count(), 0u);
  // The configured site has 0.6.0 on offer, so an update waiting here would mean that a refused
  // override was passed over.
  EXPECT_FALSE(pending_summary());
}

TEST_F(UpdateCommands, AnHttpsOverrideIsTheOnlyAddressAsked) {
  site.publish(release("0.6.0"));
  // A second site on its own host with a different version, so the answer tells which of the two
  // was asked. Its release is signed by the same signer, because the override changes the address
  // and not the key.
  UpdateSite mirror({"mirror.example"});
  mirror.route();
  auto r = release("0.8.0");
  r.notes.reset();
  mirror.publish(r);
  ::setenv(kOverride, mirror.manifest_url().c_str(), 1);
  // The release has no notes, and the answer gives them as empty text, not as null.
  EXPECT_EQ(answer_text(), R"({"version":"0.8.0","notes":""})");
  EXPECT_EQ(mirror.manifest_requests(), 1u);
  EXPECT_EQ(site.request_count(), 0u);
}

TEST_F(UpdateCommands, NothingNewerAnswersNull) {
  for (const char* version : {"0.5.0", "0.4.9", "0.5.0-rc.2"}) {
    site.publish(release(version));
    EXPECT_EQ(answer_text(), "null") << version;
  }
  // The manifest alone decides, so no installer is fetched and not even the opening event is sent.
  EXPECT_EQ(site.installer_requests(), 0u);
  EXPECT_TRUE(recorded().empty());
}

TEST_F(UpdateCommands, ManifestFailuresAreCheckFailures) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
  };
  // Each step replaces what the site served for the one before. All three sentences begin the same
  // way, which sets a failed check apart from a failed download.
  const std::vector<Case> cases = {
      {"no entry for this platform",
       [&] {
         auto r = release("0.6.0");
         r.linux_entry = false;
         site.publish(r);
       },
       "Couldn't check for launcher updates: the update manifest has no entry for linux-x86_64"},
      {"server error", [&] { site.server().serve_status(cv::test::kManifestPath, 500); },
       "Couldn't check for launcher updates: the update site answered 500 Internal Server Error"},
      {"not JSON", [&] { site.publish_manifest("<html>"); },
       "Couldn't check for launcher updates: the update manifest is not valid JSON ("},
  };
  for (const auto& c : cases) {
    c.arrange();
    auto text = answer_text();
    // Compares the start of the text, because the last sentence stops at the parenthesis where the
    // parser's detail follows.
    EXPECT_TRUE(text.starts_with("error: " + c.sentence)) << c.what << ": " << text;
  }
  EXPECT_FALSE(pending_summary());
}

TEST_F(UpdateCommands, AnInstallerOfUnknownSizeSendsOnlyTheFirstEvent) {
  auto r = release("0.6.0", std::string(300000, 'x'));
  // The site leaves out the size, so no percentage can be worked out and the opening event with 0
  // of 0 stays the only one, although 300000 bytes arrive.
  r.announce_size = false;
  site.publish(r);
  EXPECT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");
  EXPECT_EQ(recorded(), (std::vector<std::string>{R"(update {"done":0,"total":0,"version":"0.6.0"})"}));
}

TEST_F(UpdateCommands, AnInstallerOfKnownSizeSendsEachWholePercentOnce) {
  // One percent is 10000 bytes, which leaves room for several pieces within the same percent.
  const std::uint64_t size = 1000000;
  site.publish(release("0.6.0", std::string(size, 'y')));
  ASSERT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");

  auto sent = recorded();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), R"(update {"done":0,"total":0,"version":"0.6.0"})");
  std::uint64_t last_done = 0, last_percent = 0;
  // Starts at 1 to pass over the opening event, whose total is 0 and not the size.
  for (std::size_t i = 1; i < sent.size(); ++i) {
    ASSERT_TRUE(sent[i].starts_with("update ")) << sent[i];
    // The first 7 characters are the event name and a space; the rest is the payload.
    auto event = cv::json::parse(sent[i].substr(7));
    EXPECT_EQ(event.begin().key(), "done") << "members in name order";
    EXPECT_EQ(event["total"], size);
    EXPECT_EQ(event["version"], "0.6.0");
    std::uint64_t done = event["done"];
    EXPECT_GT(done, last_done);
    // Whole-number division drops the remainder: 10000 bytes give 1 and 19999 still give 1, so a
    // second event in that range would fail here.
    EXPECT_GT(done * 100 / size, last_percent) << "one event per whole percent";
    last_done = done;
    last_percent = done * 100 / size;
  }
  EXPECT_EQ(last_done, size);
  // At most 100 percent steps and the opening event, hence 101. Large pieces may skip steps, so
  // fewer are allowed.
  EXPECT_LE(sent.size(), 101u);
}

TEST_F(UpdateCommands, AMissingInstallerNamesTheStatusInGraveAccents) {
  auto r = release("0.6.0");
  // The manifest is fine and names the installer, so the failure comes during the download, after
  // the opening event has gone out.
  r.installer_status = 404;
  site.publish(r);
  EXPECT_EQ(answer_text(),
            "error: The launcher update didn't download: "
            "`Download request failed with status: 404 Not Found`");
  EXPECT_FALSE(pending_summary());
  EXPECT_EQ(recorded().size(), 1u) << "the first event stays sent";
}

TEST_F(UpdateCommands, ABadSignatureLeavesNothingWaitingAndTheNextCheckDownloadsAgain) {
  TestSigner stranger;
  const std::string installer = "#!/bin/sh\nexit 0\n";
  std::string changed = installer;
  // Turns the "b" of "/bin" into "B", so the served file differs in one byte and keeps its length.
  changed[3] ^= 0x20;
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a changed byte", changed, signer.sign(installer), "the signature does not match the file"},
      {"another key", installer, stranger.sign(installer), "the signature was made with another key"},
  };
  std::size_t downloads = 0;
  for (const auto& c : cases) {
    // release() signs the bytes it is given, so the signature under test has to replace that one
    // afterwards.
    auto r = release("0.6.0", c.served);
    r.signature = c.signature;
    site.publish(r);
    // The second attempt shows that nothing was kept: a waiting update would be answered from
    // memory and the count of downloads would stand still. Two cases with two attempts each bring
    // it to 4.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(answer_text(), "error: The launcher update didn't download: " + c.reason) << c.what;
      EXPECT_FALSE(pending_summary()) << c.what;
      EXPECT_EQ(site.installer_requests(), ++downloads) << c.what;
    }
  }
}

TEST_F(UpdateCommands, BothSignatureFormsAreAccepted) {
  for (auto form : {SignForm::Plain, SignForm::Prehashed}) {
    // The number of the form goes into the text, so the two installers differ: "installer 0" and
    // "installer 1".
    auto r = release("0.6.0", "installer " + std::to_string(static_cast<int>(form)));
    r.signature = signer.sign(r.installer, form);
    site.publish(r);
    EXPECT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");
    // Taking the update out makes the next round download again; otherwise it would be answered
    // from memory and the second form would go untested.
    EXPECT_TRUE(take_pending());
  }
}

TEST_F(UpdateCommands, AFailedInstallDiscardsTheUpdate) {
  TestSigner stranger;
  const std::string installer = "#!/bin/sh\nexit 0\n";
  fs::path file = temp_dir() / "corvane-update-test" / "corvane-launcher-installer";
  cv::test::write_file(file, installer);
  // Stored directly and not through a check, which would have refused this signature. This shows
  // that update_install verifies the file again before it starts it.
  store_pending(PendingUpdate{UpdateRecord{"0.6.0", std::nullopt, std::nullopt, "https://x",
                                           stranger.sign(installer)},
                              file});
  auto first = update_install();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message,
            "The launcher update didn't start: the signature was made with another key");
  EXPECT_EQ(cv::test::tree(temp_dir()), std::set<std::string>{}) << "the installer and its folder are gone";
  // The first attempt emptied the slot although it failed, so the second has no update to try and
  // a new check is needed.
  auto second = update_install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "No launcher update is ready.");
  EXPECT_FALSE(pending_summary());
}

TEST_F(UpdateCommands, TheWaitingInstallerIsAPrivateFileOfTheServedBytes) {
  // Both ways of receiving the body are covered, with and without an announced size, and must give
  // the same file.
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "with a size" : "without a size");
    // A different letter for each round, so a file left from the first can't pass for the second.
    auto r = release("0.6.0", std::string(200000, sized ? 's' : 'u'));
    r.announce_size = sized;
    site.publish(r);
    ASSERT_EQ(answer_text(), R"({"version":"0.6.0","notes":"Faster starts."})");
    auto waiting = take_pending();
    ASSERT_TRUE(waiting);
    const auto& file = waiting->installer;
    // The installer lies in a folder of its own directly below the temporary folder, two levels up
    // from the file.
    EXPECT_EQ(file.parent_path().parent_path(), temp_dir());
    EXPECT_EQ(cv::test::read_file(file), r.installer);
    // Mode 700: the owner can read, write and run, and group and others have no access. The script
    // needs the run bit to be started.
    auto owner_only = fs::perms::owner_all;
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), owner_only);
    EXPECT_EQ(fs::status(file).permissions(), owner_only);
    // Taking the update out passed the file to this test, which has to remove it itself.
    fs::remove_all(file.parent_path());
  }
}

TEST_F(UpdateCommands, AMalformedSignatureIsRefusedBeforeAnyDownload) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%%% not base64", "the signature is not valid base64"},
      {cv::encode_base64(cv::as_bytes("untrusted comment: x\nshort\n")),
       "the signature is not a minisign signature file"},
      {"", "the signature is not a minisign signature file"},
  };
  for (const auto& [signature, reason] : cases) {
    SCOPED_TRACE(signature);
    auto r = release("0.6.0");
    r.signature = signature;
    site.publish(r);
    // The form of the signature is judged along with the manifest, so this counts as a failed
    // check. A well-formed signature by the wrong key is found out after the download and gives
    // the other sentence.
    EXPECT_EQ(answer_text(), "error: Couldn't check for launcher updates: the update manifest's "
                             "signature is unusable (" + reason + ")");
  }
  EXPECT_EQ(site.installer_requests(), 0u);
  EXPECT_TRUE(recorded().empty());
  EXPECT_FALSE(pending_summary());
}

TEST_F(UpdateCommands, AFailedDownloadLeavesNoFileBehind) {
  TestSigner stranger;
  struct Case {
    std::string what;
    std::function<void(Release&)> change;
    std::string reason;
  };
  // The last two claim a huge size for a script of a few bytes, so it is the claim that gets
  // refused. One byte over the limit tests the edge; with the largest 64-bit number, adding
  // anything would wrap round to a small value and slip under the limit.
  const std::vector<Case> cases = {
      {"another key", [&](Release& r) { r.signature = stranger.sign(r.installer); },
       "the signature was made with another key"},
      {"a missing installer", [](Release& r) { r.installer_status = 404; },
       "`Download request failed with status: 404 Not Found`"},
      {"a size past the limit", [](Release& r) { r.claimed_size = kInstallerLimit + 1; },
       "the installer is larger than 1024 MiB"},
      {"the largest 64-bit size",
       [](Release& r) { r.claimed_size = std::numeric_limits<std::uint64_t>::max(); },
       "the installer is larger than 1024 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = release("0.6.0");
    // Applied after the release has been signed, so each case spoils one part of an otherwise
    // valid release.
    c.change(r);
    site.publish(r);
    EXPECT_EQ(answer_text(), "error: The launcher update didn't download: " + c.reason);
    // An empty tree means that the installer's own folder is gone too, not just the file in it.
    EXPECT_EQ(cv::test::tree(temp_dir()), std::set<std::string>{});
    EXPECT_FALSE(pending_summary());
  }
}

}  // namespace
