/*
 * Checks the table of page files against the files on disk: which paths are served, with which
 * bytes and content type, and which hash each script gets. The expected paths and bytes are worked
 * out here from the list in CV_UI_FILE_LIST and the folder CV_UI_SERVED_DIR, so a new page file
 * needs no edit of the path test. The hash tests compare with a second implementation of the hash,
 * and the last test searches the served index page for script that sits in the page itself.
 */
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "base/regex.hpp"
#include "shell/assets.hpp"
#include "support/files.hpp"

namespace {

using cv::test::read_file;

// The files CMake handed to the table generator, one relative path a line.
std::vector<std::string> served_files() {
  std::istringstream lines(read_file(CV_UI_FILE_LIST));
  std::vector<std::string> out;
  // Blank lines are dropped: an empty entry would turn into the expected path "/".
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Written apart from the product code: SHA-256 by EVP_Digest, then base64.
std::string expected_hash(const std::string& lf_text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(lf_text.data(), lf_text.size(), digest, &size, EVP_sha256(), nullptr);
  // Base64 makes 4 characters of each started group of 3 bytes, and EVP_EncodeBlock writes a NUL
  // after them. For the 32 bytes of SHA-256 that is 4 * 11 + 1 = 45, of which the first n = 44 are
  // kept.
  std::string b64(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, size);
  return "'sha256-" + b64.substr(0, n) + "'";
}

std::string crlf_to_lf(std::string text) {
  // The search goes on from the erased CR, not from the start. In "a\r\r\nb" the match is at 2;
  // after the erase the first CR stands before the LF, and going on from 2 leaves it there.
  for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.erase(at, 1);
  return text;
}

TEST(AssetTable, ServesEveryPageFileWithItsExactBytes) {
  auto files = served_files();
  // Named outright because the loop below can check no more than what the list holds.
  for (const char* required : {"index.html", "app.js", "styles.css", "preview3d.js"})
    EXPECT_NE(std::find(files.begin(), files.end(), required), files.end()) << required;

  std::vector<std::string> expected_paths;
  for (const auto& rel : files) {
    expected_paths.push_back("/" + rel);
    auto asset = cv::find_asset("/" + rel);
    ASSERT_TRUE(asset) << rel;
    EXPECT_EQ(asset->path, "/" + rel);
    EXPECT_EQ(asset->bytes, read_file(std::string(CV_UI_SERVED_DIR) + "/" + rel)) << rel;
    EXPECT_FALSE(asset->content_type.empty()) << rel;
  }
  // The table's paths have to come back sorted. Comparing whole vectors also catches a served path
  // that the list lacks.
  std::sort(expected_paths.begin(), expected_paths.end());
  EXPECT_EQ(cv::asset_paths(), expected_paths);
}

TEST(AssetTable, LooksUpPathsExactly) {
  struct Case {
    const char* path;
    const char* served;  // nullptr: nothing served
  };
  // The empty path and "/" both give the index, and a query doesn't change the lookup. Letter
  // case, a missing, doubled or trailing slash and ".." are not smoothed over.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html?v=2", "/index.html"},
      {"/app.js", "/app.js"},
      {"/INDEX.HTML", nullptr},
      {"index.html", nullptr},
      {"//index.html", nullptr},
      {"/app.js/", nullptr},
      {"/missing.js", nullptr},
      {"/CMakeLists.txt", nullptr},
      {"/../ui/index.html", nullptr},
  };
  for (const auto& c : cases) {
    auto asset = cv::find_asset(c.path);
    if (c.served) {
      ASSERT_TRUE(asset) << c.path;
      EXPECT_EQ(asset->path, c.served) << c.path;
    } else {
      EXPECT_FALSE(asset) << c.path;
    }
  }
}

TEST(AssetTable, NamesContentTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/preview3d.js", "text/javascript"},
      {"/styles.css", "text/css"},
  };
  for (const auto& [path, type] : cases) {
    auto asset = cv::find_asset(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->content_type, type) << path;
  }
}

TEST(ScriptHashes, MatchTheTwoScriptsAfterLineEndingsAreUnified) {
  const auto& hashes = cv::script_hashes();
  // ASSERT, because the lines below index both entries. Their order counts too: app.js comes
  // first.
  ASSERT_EQ(hashes.size(), 2u);
  const std::string dir = CV_UI_SERVED_DIR;
  EXPECT_EQ(hashes[0], expected_hash(crlf_to_lf(read_file(dir + "/app.js"))));
  EXPECT_EQ(hashes[1], expected_hash(crlf_to_lf(read_file(dir + "/preview3d.js"))));
}

TEST(ScriptHashes, TurnOnlyCrLfIntoLf) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},
      {"a\rb", "a\rb"},          // a lone CR stays
      {"a\r\r\nb", "a\r\nb"},    // only the CR right before the LF goes
      {"end\r", "end\r"},
      {"", ""},
  };
  for (const auto& [text, lf] : cases)
    EXPECT_EQ(cv::script_source_hash(text), expected_hash(lf)) << testing::PrintToString(text);
  // A fixed value, so that this check doesn't lean on expected_hash.
  EXPECT_EQ(cv::script_source_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetTable, IndexCarriesNoInlineScript) {
  auto index = cv::find_asset("/index.html");
  ASSERT_TRUE(index);
  const std::string& html = index->bytes;
  for (auto at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    auto close = html.find('>', at);
    ASSERT_NE(close, std::string::npos);
    // The blank before src= keeps an attribute such as data-src= from counting.
    EXPECT_NE(html.substr(at, close - at).find(" src="), std::string::npos)
        << "a script without src: " << html.substr(at, close - at);
    // The closing tag, 9 characters long, must follow the ">" at once; even a line break between
    // them fails.
    EXPECT_EQ(html.compare(close + 1, 9, "</script>"), 0) << "a script with a body";
  }
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(\son[a-z]+\s*=)", std::regex::icase)))
      << "an inline handler attribute";
}

}  // namespace
