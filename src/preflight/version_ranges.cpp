/*
 * Decides whether a version lies in a list of declared ranges. version_range_matches parses the
 * version once, splits each range at "||" and then at white space, and passes each token to
 * evaluate_token, which picks an operator, a wildcard or an exact comparison. Tokens side by side
 * must all hold, while one alternative is enough. The third Token value, unreadable, travels
 * straight up and overrides matches already found.
 */
#include "preflight/version_ranges.hpp"

#include <algorithm>
#include <limits>

#include "base/unicode.hpp"

namespace cv::preflight {
namespace {

constexpr std::uint64_t kMaxPart = std::numeric_limits<std::uint64_t>::max();

// A decimal number that fits in 64 bits, one leading "+" allowed.
std::optional<std::uint64_t> parse_part(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  // Refuses texts with an empty piece, such as "1..2" or "1.", and with them an empty version.
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With
    // 1844674407370955161 read so far, a next digit of 5 gives exactly the 64-bit maximum and
    // passes; a 6 is refused.
    if (value > (kMaxPart - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Gives at least one piece, even for an empty text, and keeps empty pieces between neighbouring
// separators. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::uint64_t part_at(const std::vector<std::uint64_t>& parts, std::size_t i) {
  return i < parts.size() ? parts[i] : 0;
}

std::strong_ordering compare_parts(const std::vector<std::uint64_t>& a,
                                   const std::vector<std::uint64_t>& b) {
  for (std::size_t i = 0, n = std::max(a.size(), b.size()); i < n; ++i)
    if (auto c = part_at(a, i) <=> part_at(b, i); c != 0) return c;
  return std::strong_ordering::equal;
}

// The exclusive upper end of "~" and "^". Its last part is one more than a
// part of the range's version, which is 2^64 for a part of u64 max: then
// `beyond` is set and every part a version can have lies below it.
struct Bound {
  std::vector<std::uint64_t> parts;
  bool beyond = false;
};

// Needs at least one part, because back() on an empty vector is undefined; parsed versions have
// one.
Bound bump_last(std::vector<std::uint64_t> parts) {
  if (parts.back() == kMaxPart) return {std::move(parts), true};
  ++parts.back();
  return {std::move(parts), false};
}

bool below(const ModVersion& v, const Bound& bound) {
  const auto& b = bound.parts;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Reached only when all earlier parts are equal, so the last part alone decides, and no 64-bit
    // value reaches 2^64.
    if (bound.beyond && i + 1 == b.size()) return true;
    if (auto c = part_at(v.parts, i) <=> b[i]; c != 0) return c < 0;
  }
  // The version equals the bound on all its parts. A further non-zero part puts it above;
  // otherwise only a pre-release is below. Against the bound 1.21, both 1.21 and 1.21.1 are out,
  // while 1.21-rc1 is in.
  for (std::size_t i = b.size(); i < v.parts.size(); ++i)
    if (v.parts[i] != 0) return false;
  return v.pre;
}

// ~1.20.4 and ~1.20 end before 1.21, and ~1 ends before 2.
Bound tilde_bound(const std::vector<std::uint64_t>& r) {
  if (r.size() >= 2) return bump_last({r[0], r[1]});
  return bump_last({r[0]});
}

// ^1.2.3 ends before 2. With a leading 0 the second part is raised instead: ^0.5.1 ends before
// 0.6, and ^0.0.3 and ^0 end before 0.1.
Bound caret_bound(const std::vector<std::uint64_t>& r) {
  if (r[0] != 0) return bump_last({r[0]});
  return bump_last({0, part_at(r, 1)});
}

enum class Token { holds, fails, unreadable };

Token holds_if(bool yes) { return yes ? Token::holds : Token::fails; }

Token operator_token(const ModVersion& v, std::string_view op, std::string_view rest) {
  auto r = parse_mod_version(rest);
  // An operator standing alone, as ">= 1.2" yields once split at its space, has nothing to parse
  // and lands here.
  if (!r) return Token::unreadable;
  auto c = compare_versions(v, *r);
  if (op == ">=") return holds_if(c >= 0);
  if (op == "<=") return holds_if(c <= 0);
  if (op == "<") return holds_if(c < 0);
  if (op == ">") return holds_if(c > 0);
  if (op == "=") return holds_if(c == 0);
  if (op == "~") return holds_if(c >= 0 && below(v, tilde_bound(r->parts)));
  return holds_if(c >= 0 && below(v, caret_bound(r->parts)));  // "^"
}

bool is_wildcard_piece(std::string_view piece) {
  return piece == "*" || piece == "x" || piece == "X";
}

// "1.20.x": the numbers before the first wildcard piece must be the
// version's first parts; whatever follows the wildcard is not looked at.
Token wildcard_token(const ModVersion& v, std::string_view token) {
  std::vector<std::uint64_t> prefix;
  for (auto piece : split(token, ".")) {
    if (is_wildcard_piece(piece)) break;
    auto n = parse_part(piece);
    if (!n) return Token::unreadable;
    prefix.push_back(*n);
  }
  // For "1.20.x" the prefix is 1, 20, so 1.20.4 holds and 1.21 fails. Version 1 holds for "1.0.x"
  // because missing parts count as 0. The pre-release flag plays no part.
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (part_at(v.parts, i) != prefix[i]) return Token::fails;
  return Token::holds;
}

Token evaluate_token(const ModVersion& v, std::string_view token) {
  if (token == "*") return Token::holds;
  // The two-character operators must come before "<" and ">". Otherwise ">=1.2" would be taken as
  // ">" followed by "=1.2", which does not parse.
  for (std::string_view op : {">=", "<=", "<", "=", ">", "^", "~"})
    if (token.starts_with(op)) return operator_token(v, op, token.substr(op.size()));
  if (token.find_first_of("*xX") != std::string_view::npos) return wildcard_token(v, token);
  auto exact = parse_mod_version(token);
  if (!exact) return Token::unreadable;
  return holds_if(compare_parts(v.parts, exact->parts) == 0 && v.pre == exact->pre);
}

}  // namespace

std::optional<ModVersion> parse_mod_version(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  ModVersion version;
  // The first of the two signs decides: "v1.2.3-beta" gives 1, 2, 3 as a pre-release, while
  // "1.2+build-7" and "1.2-" give 1, 2 as a plain release.
  auto cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) {
    version.pre = text[cut] == '-' && cut + 1 < text.size();
    text = text.substr(0, cut);
  }
  for (auto piece : split(text, ".")) {
    auto n = parse_part(piece);
    if (!n) return std::nullopt;
    version.parts.push_back(*n);
  }
  return version;
}

std::strong_ordering compare_versions(const ModVersion& a, const ModVersion& b) {
  if (auto c = compare_parts(a.parts, b.parts); c != 0) return c;
  if (a.pre == b.pre) return std::strong_ordering::equal;
  return a.pre ? std::strong_ordering::less : std::strong_ordering::greater;
}

RangeAnswer version_range_matches(std::string_view version,
                                  const std::vector<std::string>& ranges) {
  // Comes before the parse so that an empty list matches even a version that cannot be read.
  if (ranges.empty()) return RangeAnswer::matches;
  auto v = parse_mod_version(version);
  if (!v) return RangeAnswer::cannot_tell;
  bool any = false;
  // Every token is read, so one unreadable token anywhere makes the whole
  // answer "cannot tell" even after an alternative has held.
  for (const auto& range : ranges) {
    for (auto alternative : split(range, "||")) {
      // An alternative without tokens leaves this true and so holds. For ">=1.19 <1.20 || 1.20.x"
      // and version 1.20.1, the first alternative fails at "<1.20" and the second holds.
      bool all = true;
      for (auto token : split_white_space(alternative)) {
        switch (evaluate_token(*v, token)) {
          case Token::unreadable:
            return RangeAnswer::cannot_tell;
          case Token::fails:
            all = false;
            // Leaves only the switch; the remaining tokens are still read.
            break;
          case Token::holds:
            break;
        }
      }
      any = any || all;
    }
  }
  return any ? RangeAnswer::matches : RangeAnswer::does_not_match;
}

}  // namespace cv::preflight
