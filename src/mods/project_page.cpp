/*
 * Fetches one project from its catalogue and shapes it into a ProjectPage. project_details checks
 * the id and picks a road; the road sends its two requests together and hands both answers to a
 * reader, which does no requests itself. On the Modrinth road a failed members request costs only
 * the author names, while on CurseForge either failure ends the command. The gallery and author
 * lists are capped while they are filled, so entries that can't be used don't take up places.
 */
#include "mods/project_page.hpp"

#include <algorithm>

#include "content/kinds.hpp"
#include "base/endpoints.hpp"
#include "mods/answer_fields.hpp"
#include "mods/catalogue.hpp"
#include "mods/categories.hpp"

namespace cv::mods {
namespace {

constexpr std::size_t kCurseForgeCategories = 4;
constexpr std::string_view kLicenseRef = "LicenseRef-";

// A key, or a JSON pointer when the name begins with "/".
const json* at(const json& value, std::string_view name) {
  if (!name.starts_with('/')) return field(value, name);
  // Building a pointer throws on a bad escape, such as a "~" not followed by 0 or 1; such a name
  // reads as absent.
  try {
    json::json_pointer pointer{std::string(name)};
    return value.contains(pointer) ? &value.at(pointer) : nullptr;
  } catch (const json::exception&) {
    return nullptr;
  }
}

std::string text_at(const json& value, std::string_view name) {
  const json* member = at(value, name);
  return member && member->is_string() ? member->get<std::string>() : std::string();
}

bool is_https(const json* value) {
  return value && value->is_string() && value->get_ref<const std::string&>().starts_with("https://");
}

// The sort key of a gallery item: -2 stays -2, while a missing value, a text or 2.5 counts as 0.
std::int64_t ordering_of(const json& item) {
  const json* ordering = field(item, "ordering");
  if (!ordering || !ordering->is_number_integer()) return 0;
  // An unsigned value past the signed range counts as 0.
  if (ordering->is_number_unsigned() &&
      ordering->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return 0;
  return ordering->get<std::int64_t>();
}

// Only a JSON true counts; 1 or the text "true" reads as not featured.
bool featured(const json& item) {
  const json* flag = field(item, "featured");
  return flag && flag->is_boolean() && flag->get<bool>();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  // The separator depends on whether out holds text yet, so "a" and "b" give "a, b", and an empty
  // first name leaves no stray comma.
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// id goes into the path as it stands; project_details has put it through check_project_id by then.
std::string curseforge_mod_address(const std::string& id) {
  return std::string(endpoints().curseforge_api_base) + "/mods/" + id;
}

// Both requests side by side on this thread: a task never waits for another
// task of its own pool.
Result<ProjectPage> load_modrinth(const std::string& source, const std::string& id) {
  // Answers are read by position: 0 is the project, 1 the members.
  auto answers = modrinth_get_all(
      {modrinth_address("/project/" + id), modrinth_address("/project/" + id + "/members")});
  if (!answers[0]) return std::unexpected(answers[0].error());
  // A failed members request is passed on as a null value, which member_names reads as no names.
  return read_modrinth_page(source, id, *answers[0], answers[1] ? *answers[1] : json());
}

Result<ProjectPage> load_curseforge(const std::string& id) {
  // Asked for before anything is sent, so without a key the command ends with no request made.
  auto key = curseforge_key();
  if (!key) return std::unexpected(key.error());
  auto answers = curseforge_get_all(
      {curseforge_mod_address(id), curseforge_mod_address(id) + "/description"}, *key);
  if (!answers[0]) return std::unexpected(answers[0].error());
  if (!answers[1]) return std::unexpected(answers[1].error());
  return read_curseforge_page_of(id, *answers[0], *answers[1]);
}

}  // namespace

bool gallery_order(const json& a, const json& b) {
  // Both comparisons are strict, so of two equal pictures neither comes first, as the sort
  // requires. A featured picture with ordering 9 goes before an unfeatured one with 0, and that
  // one before an unfeatured one with 1.
  if (featured(a) != featured(b)) return featured(a);
  return ordering_of(a) < ordering_of(b);
}

std::optional<GalleryImage> read_gallery_image(const json& item) {
  const json* url = field(item, "url");
  if (!is_https(url)) return std::nullopt;
  const json* raw = field(item, "raw_url");
  // Turning a JSON value into a string throws for other types; is_https has ruled that out for
  // url, and raw is converted only after the same test.
  return GalleryImage{.url = *url,
                      .full = is_https(raw) ? raw->get<std::string>() : url->get<std::string>(),
                      .title = text_or_empty(item, "title")};
}

std::optional<GalleryImage> read_curseforge_screenshot(const json& item) {
  const json* url = field(item, "url");
  if (!url || !url->is_string()) return std::nullopt;
  const json* thumbnail = field(item, "thumbnailUrl");
  // A thumbnail that is missing or no text is replaced by url, but one that is a text without
  // https drops the whole picture on the next line.
  if (!thumbnail || !thumbnail->is_string()) thumbnail = url;
  if (!is_https(thumbnail) || !is_https(url)) return std::nullopt;
  return GalleryImage{.url = *thumbnail, .full = *url, .title = text_or_empty(item, "title")};
}

std::optional<ProjectLink> project_link(const json& project, std::string_view key_or_pointer,
                                        std::string_view label) {
  const json* value = at(project, key_or_pointer);
  if (!is_https(value)) return std::nullopt;
  return ProjectLink{std::string(label), value->get<std::string>()};
}

std::vector<std::string> member_names(const json& members, std::size_t n) {
  std::vector<std::string> names;
  if (!members.is_array()) return names;
  for (const auto& member : members) {
    // n limits the names taken, not the members looked at: with n at 3 and a second member without
    // a username, the fourth member still gets in.
    if (names.size() == n) break;
    const json* name = at(member, "/user/username");
    if (name && name->is_string()) names.push_back(*name);
  }
  return names;
}

std::vector<std::string> curseforge_author_names(const json& authors, std::size_t n) {
  std::vector<std::string> names;
  if (!authors.is_array()) return names;
  for (const auto& author : authors) {
    if (names.size() == n) break;
    if (auto name = text_field(author, "name")) names.push_back(*name);
  }
  return names;
}

std::string license_label(std::string_view text) {
  // "MIT" and "GPL-3.0-only" lack the prefix and come back whole, dashes included;
  // "LicenseRef-My-Own-Terms" becomes "My Own Terms".
  if (!text.starts_with(kLicenseRef)) return std::string(text);
  std::string rest(text.substr(kLicenseRef.size()));
  // Compared before the dashes are replaced, since the text no longer matches afterwards.
  if (rest == "All-Rights-Reserved") return "All rights reserved";
  std::ranges::replace(rest, '-', ' ');
  return rest;
}

ProjectPage read_modrinth_page(std::string_view source, std::string_view id, const json& project,
                               const json& members) {
  // Designated initialisers must keep the order in which ProjectPage declares its members.
  // gallery, categories, license and links start empty here and are filled below.
  ProjectPage page{.source = std::string(source),
                   .id = std::string(id),
                   .title = text_or_empty(project, "title"),
                   .summary = text_or_empty(project, "description"),
                   .body = text_or_empty(project, "body"),
                   .markdown = true,
                   .icon = text_or_empty(project, "icon_url"),
                   .authors = joined(member_names(members, kPageAuthors)),
                   .downloads = count_field(project, "downloads").value_or(0),
                   .follows = count_field(project, "followers").value_or(0),
                   .updated = text_or_empty(project, "updated"),
                   .url = std::string(endpoints().modrinth_site) + "/" +
                          text_or_empty(project, "project_type") + "/" +
                          text_or_empty(project, "slug"),
                   .client = text_or_empty(project, "client_side"),
                   .server = text_or_empty(project, "server_side")};
  if (const json* gallery = field(project, "gallery"); gallery && gallery->is_array()) {
    // References are sorted, so only the pictures shown are copied.
    std::vector<const json*> items;
    for (const auto& item : *gallery) items.push_back(&item);
    // Stable, so pictures that tie keep the order the answer gave them. The pointers stay good
    // because project isn't changed while they are in use.
    std::ranges::stable_sort(items, [](const json* a, const json* b) { return gallery_order(*a, *b); });
    for (const json* item : items) {
      if (page.gallery.size() == kGalleryPictures) break;
      if (auto image = read_gallery_image(*item)) page.gallery.push_back(std::move(*image));
    }
  }
  if (const json* categories = field(project, "categories"))
    page.categories = filter_known_categories(*categories);
  // The id stands in only when the name is missing or empty. Either goes through license_label, so
  // an id of "LicenseRef-Custom" shows as "Custom".
  std::string license = text_at(project, "/license/name");
  if (license.empty()) license = text_at(project, "/license/id");
  page.license = license_label(license);
  const std::pair<const char*, const char*> links[] = {{"source_url", "Source code"},
                                                       {"issues_url", "Issues"},
                                                       {"wiki_url", "Wiki"},
                                                       {"discord_url", "Discord"}};
  for (const auto& [key, label] : links)
    if (auto link = project_link(project, key, label)) page.links.push_back(std::move(*link));
  return page;
}

ProjectPage read_curseforge_page_of(std::string_view id, const json& mod, const json& description) {
  // d is a reference and needs something to refer to when the answer has no "data"; this shared
  // null value serves.
  static const json none;
  const json* found = field(mod, "data");
  const json& d = found ? *found : none;
  // Both answers wrap their content in "data", an object for the project but a plain text for the
  // description. license, client and server stay empty on this road.
  ProjectPage page{.source = "curseforge",
                   .id = std::string(id),
                   .title = text_or_empty(d, "name"),
                   .summary = text_or_empty(d, "summary"),
                   .body = text_or_empty(description, "data"),
                   .markdown = false,
                   .icon = text_at(d, "/logo/thumbnailUrl"),
                   .downloads = saturated_count(field(d, "downloadCount")),
                   .follows = count_field(d, "thumbsUpCount").value_or(0),
                   .updated = text_or_empty(d, "dateModified"),
                   .url = text_at(d, "/links/websiteUrl")};
  if (const json* authors = field(d, "authors"))
    page.authors = joined(curseforge_author_names(*authors, kPageAuthors));
  if (const json* screenshots = field(d, "screenshots"); screenshots && screenshots->is_array()) {
    // Shown in the order of the answer; unlike the Modrinth gallery there is no sorting.
    for (const auto& item : *screenshots) {
      if (page.gallery.size() == kGalleryPictures) break;
      if (auto image = read_curseforge_screenshot(item)) page.gallery.push_back(std::move(*image));
    }
  }
  if (const json* categories = field(d, "categories"))
    page.categories = read_name_list(*categories, kCurseForgeCategories);
  // These sit one level down in "links", hence the pointer form that project_link accepts.
  const std::pair<const char*, const char*> links[] = {
      {"/links/sourceUrl", "Source code"}, {"/links/issuesUrl", "Issues"}, {"/links/wikiUrl", "Wiki"}};
  for (const auto& [pointer, label] : links)
    if (auto link = project_link(d, pointer, label)) page.links.push_back(std::move(*link));
  return page;
}

Result<ProjectPage> project_details(const std::string& source, const std::string& id) {
  auto checked = content::check_project_id(id);
  if (!checked) return std::unexpected(checked.error());
  if (source == "curseforge") return load_curseforge(*checked);
  // source is handed on as given and ends up in the page, whereas the CurseForge reader writes its
  // own fixed name. Only the checked id goes further on either road.
  return load_modrinth(source, *checked);
}

}  // namespace cv::mods
