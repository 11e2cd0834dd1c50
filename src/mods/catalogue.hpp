#pragma once
// The requests to the mod catalogues (Modrinth, and CurseForge when the build
// carries its key): one request each on the shared HTTP client, or several
// side by side on the calling thread; every transport failure and refusing
// status turned into the player's sentence, the answer read as one JSON value. Blocks the calling task; no locks beyond
// the client's own. The key source is replaced by tests only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_records.hpp"
#include "base/result.hpp"
#include "net/query.hpp"

namespace cv::mods {

using net::QueryPairs;

inline constexpr std::string_view kCurseForgeUnavailable =
    "CurseForge isn't available in this version of the launcher yet.";

// An answer past this is refused before it is parsed.
inline constexpr std::uint64_t kMaxAnswerBytes = 64ull << 20;
// Deeper answers are no catalogue answers; refused before they are parsed.
inline constexpr std::size_t kMaxAnswerDepth = 512;

// The Modrinth API base followed by path ("/project/...").
std::string modrinth_address(std::string_view path);

// GET with the query pairs, no header of its own. Only 200 succeeds.
// Failures: "Couldn't reach Modrinth ({client text})", "Modrinth answered
// {status}.", "Modrinth doesn't have that project." (404), "Modrinth asked us
// to slow down. Try again in a minute." (429), "Modrinth sent an answer too
// large to read.", "error decoding response body".
Result<json> modrinth_get(std::string_view address, const QueryPairs& query = {});

// Whether an answer's HTTP status is examined: with any, a refusal's JSON body
// is the answer like any other.
enum class AnswerStatus { ok_only, any };

// Every GET at once on the calling thread, without a query; each answer as
// modrinth_get gives it, in the order of the addresses.
std::vector<Result<json>> modrinth_get_all(const std::vector<std::string>& addresses);

// POST of body as compact JSON. As modrinth_get, but a 404 is "Modrinth
// answered 404.".
Result<json> modrinth_post(std::string_view address, const json& body,
                           AnswerStatus status = AnswerStatus::ok_only);

// GET with the headers "x-api-key" and "Accept". Failures as modrinth_get's
// with "CurseForge" in them, but 401 and 403 are "CurseForge turned the
// launcher's key away. Try again later." and 429 "CurseForge answered 429.".
Result<json> curseforge_get(std::string_view address, std::string_view key,
                            const QueryPairs& query = {});

// Every GET at once on the calling thread, each answer as curseforge_get gives it.
std::vector<Result<json>> curseforge_get_all(const std::vector<std::string>& addresses,
                                             std::string_view key);

// POST to the CurseForge API base, "/" and path; a 404 is "CurseForge
// answered 404.".
Result<json> curseforge_post(std::string_view path, const json& body, std::string_view key);

// The build's CurseForge key (the CMake setting CV_CURSEFORGE_KEY), or the
// test source's. None or an empty one: kCurseForgeUnavailable. Never put in
// a text; the redaction point masks it.
Result<std::string> curseforge_key();

// Tests only: where curseforge_key finds its key; nullptr restores the
// build's. Answers the previous source.
using KeySource = std::function<Result<std::string>()>;
KeySource set_curseforge_key_source(KeySource source);

}  // namespace cv::mods
