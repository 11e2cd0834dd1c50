/*
 * Runs one catalogue search and brings the answer of either service into the same SearchPage.
 * search_mods checks the kind, cleans the query and settles the order, then hands over to the
 * CurseForge road or carries on with Modrinth; each has its own way of writing filters and its own
 * reader for a hit. Modpack searches carry no game version or loader filter on either road. The
 * category narrows Modrinth searches only.
 */
#include "mods/search.hpp"
#include "mods/commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "content/kinds.hpp"
#include "base/endpoints.hpp"
#include "catalogue/answer_fields.hpp"
#include "catalogue/client.hpp"
#include "mods/curseforge_files.hpp"
#include "mods/categories.hpp"
#include "base/text.hpp"
#include "base/words.hpp"

namespace cv::mods {

using catalogue::count_field;
using catalogue::curseforge_get;
using catalogue::curseforge_key;
using catalogue::field;
using catalogue::modrinth_address;
using catalogue::modrinth_get;
using catalogue::saturated_count;
using catalogue::text_field;
using catalogue::text_or_empty;

namespace {

constexpr std::size_t kQueryCharacters = 100;
constexpr std::size_t kHitCategories = 3;
// CurseForge's search doesn't reach past its first 10000 results, so a larger total would promise
// pages that can't be fetched.
constexpr std::uint64_t kCurseForgeTotalCap = 10000;
// Hits asked for and passed on: an answer with more (many tiny hits, each
// made a whole hit here) would hand the page far more than it sent.
constexpr std::size_t kPageSize = 24;

// These names go to Modrinth unchanged, and curseforge_sort turns the same names into numbers. A
// name added here needs a case there too, or CurseForge will sort it like relevance.
constexpr std::array<std::string_view, 5> kOrders{"newest", "updated", "follows", "downloads",
                                                  "relevance"};

std::string search_index(const std::optional<std::string>& sort, const std::string& text) {
  // An unknown sort is no error; it counts as none given. Without search text there is nothing to
  // be relevant to, so the default is then downloads.
  if (sort && std::ranges::find(kOrders, *sort) != kOrders.end()) return *sort;
  return text.empty() ? "downloads" : "relevance";
}

std::optional<std::string> usable_category(const std::optional<std::string>& category) {
  // A category that doesn't fit drops the filter instead of failing the search: "game-mechanics"
  // is kept, while "Game", "a b" or anything over 32 bytes is ignored.
  if (!category || category->empty() || category->size() > 32) return std::nullopt;
  for (char c : *category)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return std::nullopt;
  return category;
}

std::string compact(const json& value) {
  // The replace handler swaps broken UTF-8 for a substitute character; the default one would throw
  // on it. An indent of -1 keeps the text on one line.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string facets(const std::string& kind, const std::string& mc_version,
                   const std::string& loader, const std::optional<std::string>& category) {
  // Modrinth requires a match in every inner list, and within a list one name is enough. The
  // braces below make each filter a list of its own. A mod for 1.20.1 whose only compatible loader
  // is fabric gives [["project_type:mod"],["versions:1.20.1"],["categories:fabric"]].
  json groups = json::array();
  groups.push_back({"project_type:" + kind});
  if (!mc_version.empty() && kind != "modpack") groups.push_back({"versions:" + mc_version});
  if (kind == "mod") {
    json group = json::array();
    for (const auto& name : content::compatible_loaders(loader, mc_version))
      group.push_back("categories:" + name);
    // With no compatible loaders the group is left out, and the search isn't narrowed by loader.
    if (!group.empty()) groups.push_back(std::move(group));
  }
  if (category) groups.push_back({"categories:" + *category});
  return compact(groups);
}

SearchPage read_modrinth_page(const json& answer) {
  SearchPage page;
  if (const json* hits = field(answer, "hits"); hits && hits->is_array())
    for (const auto& hit : *hits) {
      if (page.hits.size() == kPageSize) break;
      page.hits.push_back(read_search_hit(hit));
    }
  // The service's count of all matches, not of the hits kept above, so it can be far larger than a
  // page.
  page.total = count_field(answer, "total_hits").value_or(0);
  return page;
}

std::string preview_of(const json& hit) {
  if (auto featured = text_field(hit, "featured_gallery")) return *featured;
  // In a search hit the gallery is a list of plain addresses, not the objects that a project's own
  // answer holds, so the first entry is taken as text.
  if (const json* gallery = field(hit, "gallery");
      gallery && gallery->is_array() && !gallery->empty() && gallery->front().is_string())
    return gallery->front().get<std::string>();
  return "";
}

std::string curseforge_preview(const json& mod) {
  const json* shots = field(mod, "screenshots");
  if (!shots || !shots->is_array() || shots->empty()) return "";
  const json& first = shots->front();
  // A thumbnail that is present settles it, even if it turns out not to be text; url is used only
  // when none is found.
  if (field(first, "thumbnailUrl")) return text_or_empty(first, "thumbnailUrl");
  return text_or_empty(first, "url");
}

// The CurseForge API's numbers for the kinds, loaders and orders.
constexpr int kMinecraftGame = 432;

std::string curseforge_class(const std::string& kind) {
  if (kind == "mod") return "6";
  if (kind == "resourcepack") return "12";
  if (kind == "shader") return "6552";
  return "4471";  // modpack
}

// index comes from search_index and so is one of kOrders, which leaves relevance for the last
// return.
std::string curseforge_sort(const std::string& index) {
  if (index == "newest") return "11";
  if (index == "updated") return "3";
  if (index == "follows") return "12";
  if (index == "downloads") return "6";
  return "1";
}

Result<SearchPage> search_curseforge(const std::string& text, const std::string& kind,
                                     const std::string& mc_version, const std::string& loader,
                                     std::uint32_t offset, const std::string& index) {
  auto key = curseforge_key();
  if (!key) return std::unexpected(key.error());
  net::QueryPairs query{{"gameId", std::to_string(kMinecraftGame)},
                   {"classId", curseforge_class(kind)},
                   {"searchFilter", text}};
  if (!mc_version.empty() && kind != "modpack") query.emplace_back("gameVersion", mc_version);
  if (kind == "mod") {
    auto loaders = content::compatible_loaders(loader, mc_version);
    // Only the first compatible loader is sent, where the Modrinth filter lists them all. A loader
    // without a code adds no filter.
    if (!loaders.empty())
      if (auto type = curseforge_loader_code(loaders.front())) query.emplace_back("modLoaderType", *type);
  }
  query.emplace_back("sortField", curseforge_sort(index));
  query.emplace_back("sortOrder", "desc");
  // The service's "index" is the number of hits to skip, not a page number and not the index
  // parameter, which holds the order. With 24 hits a page, 48 starts the third page.
  query.emplace_back("index", std::to_string(offset));
  query.emplace_back("pageSize", std::to_string(kPageSize));
  auto answer =
      curseforge_get(std::string(endpoints().curseforge_api_base) + "/mods/search", *key, query);
  if (!answer) return std::unexpected(answer.error());
  return read_curseforge_page(*answer);
}

}  // namespace

SearchHit read_search_hit(const json& hit) {
  SearchHit out{.source = "modrinth",
                .id = text_or_empty(hit, "project_id"),
                .title = text_or_empty(hit, "title"),
                .author = text_or_empty(hit, "author"),
                .description = text_or_empty(hit, "description"),
                .downloads = count_field(hit, "downloads").value_or(0),
                .icon = text_or_empty(hit, "icon_url"),
                .url = std::string(endpoints().modrinth_site) + "/" +
                       text_or_empty(hit, "project_type") + "/" + text_or_empty(hit, "slug"),
                .updated = text_or_empty(hit, "date_modified"),
                .follows = count_field(hit, "follows").value_or(0),
                .preview = preview_of(hit)};
  const json* categories = field(hit, "display_categories");
  // The longer list is tried only when display_categories isn't found; if that is there but no
  // list, the hit has no categories.
  if (!categories) categories = field(hit, "categories");
  if (categories && categories->is_array())
    out.categories = filter_known_categories(*categories, kHitCategories);
  return out;
}

SearchHit read_curseforge_hit(const json& mod) {
  SearchHit out{.source = "curseforge",
                .title = text_or_empty(mod, "name"),
                .description = text_or_empty(mod, "summary"),
                .downloads = saturated_count(field(mod, "downloadCount")),
                .updated = text_or_empty(mod, "dateModified"),
                .follows = count_field(mod, "thumbsUpCount").value_or(0),
                .preview = curseforge_preview(mod)};
  // An id sent as a number becomes its decimal text, 12345 giving "12345", because SearchHit keeps
  // ids as text. Any other type leaves the id empty.
  if (const json* id = field(mod, "id")) {
    if (id->is_string()) out.id = id->get<std::string>();
    else if (id->is_number()) out.id = id->dump();
  }
  // Just the first author is named here, while the project page joins several.
  if (const json* authors = field(mod, "authors"); authors && authors->is_array() && !authors->empty())
    out.author = text_or_empty(authors->front(), "name");
  if (const json* logo = field(mod, "logo")) out.icon = text_or_empty(*logo, "thumbnailUrl");
  if (const json* links = field(mod, "links")) out.url = text_or_empty(*links, "websiteUrl");
  if (const json* categories = field(mod, "categories"); categories && categories->is_array())
    out.categories = read_name_list(*categories, kHitCategories);
  return out;
}

SearchPage read_curseforge_page(const json& answer) {
  SearchPage page;
  // An answer without a "data" list gives a page with no hits, not a failure.
  if (const json* data = field(answer, "data"); data && data->is_array())
    for (const auto& mod : *data) {
      // Checked before the next hit is read, so surplus hits cost no conversion.
      if (page.hits.size() == kPageSize) break;
      page.hits.push_back(read_curseforge_hit(mod));
    }
  // A totalCount of 25000 is passed on as 10000, and one that can't be read as 0.
  if (const json* pagination = field(answer, "pagination"))
    page.total = std::min(count_field(*pagination, "totalCount").value_or(0), kCurseForgeTotalCap);
  return page;
}

Result<SearchPage> search_mods(const std::string& source, const std::string& query,
                               const std::string& kind, const std::string& mc_version,
                               const std::string& loader, std::uint32_t offset,
                               const std::optional<std::string>& sort,
                               const std::optional<std::string>& category) {
  // modpack is let through by name; any other kind has to be known to content_folder, whose error
  // is returned before a request is sent.
  if (kind != "modpack")
    if (auto folder = content::content_folder(kind); !folder) return std::unexpected(folder.error());
  // Trimmed before it is cut, so leading spaces don't use up the 100 characters. The order is
  // chosen from the result, so a query of nothing but spaces counts as empty and sorts by
  // downloads unless a valid sort is given.
  const std::string text = first_characters(trim_space(query), kQueryCharacters);
  const std::string index = search_index(sort, text);
  const auto used_category = usable_category(category);
  if (source == "curseforge")
    return search_curseforge(text, kind, mc_version, loader, offset, index);
  auto answer = modrinth_get(modrinth_address("/search"),
                             {{"query", text},
                              {"facets", facets(kind, mc_version, loader, used_category)},
                              {"limit", std::to_string(kPageSize)},
                              {"offset", std::to_string(offset)},
                              {"index", index}});
  if (!answer) return std::unexpected(answer.error());
  return read_modrinth_page(*answer);
}

}  // namespace cv::mods
