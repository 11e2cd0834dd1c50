// The "progress" stages: the words the page matches are words the backend
// sends, and the backend sends its fixed words only through their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "base/events.hpp"
#include "base/regex.hpp"
#include "support/files.hpp"

namespace cv {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_under(const fs::path& root, std::string_view extension) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      found.push_back(entry.path());
  return found;
}

bool sent(const std::string& word) {
  return std::find(std::begin(kStages), std::end(kStages), word) != std::end(kStages);
}

// A stage compared by its text ("stage === 'Ready'", either side), or listed
// in a collection named for stages ("CLEARING_STAGES = new Set([...])").
std::set<std::string> matched_stages(const std::string& script) {
  static const std::regex compared_after(R"(\bstage\s*[!=]==?\s*(['"`])([^'"`]*)\1)");
  static const std::regex compared_before(R"((['"`])([^'"`]*)\1\s*[!=]==?\s*[\w.]*\bstage\b)");
  static const std::regex listed(R"(\b\w*STAGES\w*\s*=\s*(?:new Set\(\s*)?\[([^\]]*)\])");
  static const std::regex literal(R"((['"`])([^'"`]*)\1)");
  std::set<std::string> words;
  for (const auto* rule : {&compared_after, &compared_before})
    for (std::sregex_iterator it(script.begin(), script.end(), *rule), end; it != end; ++it)
      words.insert((*it)[2].str());
  for (std::sregex_iterator it(script.begin(), script.end(), listed), end; it != end; ++it) {
    const std::string items = (*it)[1].str();
    for (std::sregex_iterator one(items.begin(), items.end(), literal); one != end; ++one)
      words.insert((*one)[2].str());
  }
  return words;
}

TEST(ProgressStages, ThePageMatchesOnlyWordsTheBackendSends) {
  std::set<std::string> matched;
  for (const auto& script : files_under(fs::path(CV_SOURCE_DIR) / "ui" / "src", ".js"))
    for (const auto& word : matched_stages(test::read_file(script))) {
      SCOPED_TRACE(script.string());
      EXPECT_TRUE(sent(word)) << word;
      matched.insert(word);
    }
  // The page waits for these two to go on after a preparation.
  EXPECT_TRUE(matched.count("Ready"));
  EXPECT_TRUE(matched.count("Stopped"));
}

TEST(ProgressStages, TheMatcherFindsEveryForm) {
  const std::string script = R"(
    const CLEARING_STAGES = new Set(['Ready', "Stopped"]);
    if (stage === 'Playing' || progress.stage !== "Starting Minecraft") go();
    if ('Copying files' === busy.stage) go();
    const label = 'Stopped but not a stage';
  )";
  EXPECT_EQ(matched_stages(script), (std::set<std::string>{"Ready", "Stopped", "Playing",
                                                           "Starting Minecraft", "Copying files"}));
}

// A stage written as a whole literal at a call is a word the page's check
// cannot see; one built around a name ("Running the Forge installer") is no
// fixed word.
TEST(ProgressStages, TheBackendNamesEveryFixedStage) {
  static const std::regex call(R"(\b(?:emit_progress|download_all)\(([^;]*);)");
  static const std::regex joined(R"lit("(?:[^"\\]|\\.)*"\s*\+|\+\s*"(?:[^"\\]|\\.)*")lit");
  static const std::regex literal(R"lit("(?:[^"\\]|\\.)*")lit");
  long calls = 0;
  for (const auto& source : files_under(fs::path(CV_SOURCE_DIR) / "src", ".cpp")) {
    const std::string text = test::read_file(source);
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      ++calls;
      const std::string whole = std::regex_replace((*it)[1].str(), joined, "+");
      std::smatch found;
      EXPECT_FALSE(std::regex_search(whole, found, literal))
          << source.string() << ": " << found.str();
    }
  }
  ASSERT_GT(calls, 0);
}

}  // namespace
}  // namespace cv
