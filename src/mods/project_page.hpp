#pragma once
// The command project_details: everything the project dialog shows of one
// catalogue project, read from Modrinth (project and members) or, with a key,
// CurseForge (mod and description). Each road's two requests run side by
// side on the calling thread (the transfer layer's, no task of its own).
// Reads only; no locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"

namespace cv::mods {

struct GalleryImage {
  std::string url;   // shown in the page
  std::string full;  // opened on a click
  std::string title;
};

struct ProjectLink {
  std::string label;  // "Source code", "Issues", "Wiki" or "Discord"
  std::string url;    // https only
};

// Every key always present: a missing text is empty, a count 0, a list empty.
struct ProjectPage {
  std::string source;
  std::string id;
  std::string title;
  std::string summary;
  std::string body;
  bool markdown = false;  // body is Markdown (Modrinth), else HTML to sanitise
  std::string icon;
  std::string authors;  // up to 3 names joined by ", "
  std::vector<GalleryImage> gallery;
  std::vector<std::string> categories;
  std::uint64_t downloads = 0;
  std::uint64_t follows = 0;
  std::string license;
  std::string updated;
  std::vector<ProjectLink> links;
  std::string url;  // the project's web page
  std::string client;
  std::string server;
};

inline constexpr std::size_t kGalleryPictures = 12;
inline constexpr std::size_t kPageAuthors = 3;

// Featured pictures first, then by "ordering" (signed; anything else 0).
bool gallery_order(const json& a, const json& b);
// A Modrinth gallery item with an https "url"; "raw_url" when https, else url.
std::optional<GalleryImage> read_gallery_image(const json& item);
// A CurseForge screenshot: "thumbnailUrl" (else "url") shown, "url" full.
std::optional<GalleryImage> read_curseforge_screenshot(const json& item);
// key_or_pointer: a key of project, or a JSON pointer when it begins with "/".
std::optional<ProjectLink> project_link(const json& project, std::string_view key_or_pointer,
                                        std::string_view label);
std::vector<std::string> member_names(const json& members, std::size_t n);
std::vector<std::string> curseforge_author_names(const json& authors, std::size_t n);
// "LicenseRef-All-Rights-Reserved" -> "All rights reserved", other refs with
// spaces for dashes; any other id as it is.
std::string license_label(std::string_view text);

// The page from the two answers of each road.
ProjectPage read_modrinth_page(std::string_view source, std::string_view id, const json& project,
                               const json& members);
ProjectPage read_curseforge_page_of(std::string_view id, const json& mod, const json& description);

// The command. source "curseforge" reads CurseForge, any other text Modrinth.
// Failures: "That project id isn't valid." (before any request),
// kCurseForgeUnavailable, and the project request's sentence (either
// request's on CurseForge).
Result<ProjectPage> project_details(const std::string& source, const std::string& id);

}  // namespace cv::mods

CV_RECORD(cv::mods::GalleryImage, url, full, title)
CV_RECORD(cv::mods::ProjectLink, label, url)
CV_RECORD(cv::mods::ProjectPage, source, id, title, summary, body, markdown, icon, authors, gallery,
          categories, downloads, follows, license, updated, links, url, client, server)
