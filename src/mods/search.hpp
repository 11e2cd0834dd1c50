#pragma once
// The command search_mods: one page of catalogue results for one kind of
// content, narrowed to a Minecraft version, the loaders an instance runs and
// a category, in one of five orders; and the readers of one result. Blocks
// its task for one catalogue request; no locks; stores nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::mods {

// Every field is always present: a missing text is empty, a missing number 0.
struct SearchHit {
  std::string source;
  std::string id;
  std::string title;
  std::string author;
  std::string description;
  std::uint64_t downloads = 0;
  std::string icon;
  std::string url;  // the project's web page
  std::vector<std::string> categories;  // at most 3
  std::string updated;
  std::uint64_t follows = 0;
  std::string preview;
};

struct SearchPage {
  std::vector<SearchHit> hits;
  std::uint64_t total = 0;
};

// One element of a Modrinth answer's "hits".
SearchHit read_search_hit(const json& hit);

// One element of a CurseForge answer's "data".
SearchHit read_curseforge_hit(const json& mod);

// A CurseForge search answer: the mods under "data" (at most a page of
// them), the count at "/pagination/totalCount" capped at 10000.
SearchPage read_curseforge_page(const json& answer);

}  // namespace cv::mods

CV_RECORD(cv::mods::SearchHit, source, id, title, author, description, downloads, icon, url,
          categories, updated, follows, preview)
CV_RECORD(cv::mods::SearchPage, hits, total)
