/*
 * Tries a fixed series of rules on the crash text, and the first one with an answer wins.
 * explain_crash splits the console and report text into lines once for the rules that work by
 * line; the memory and driver rules search whole texts and the fatal-error log as well. Rules that
 * blame a mod look it up in clues.mods to attach the file to switch off, and the requirement and
 * mixin rules still name a mod that isn't listed. Lines are views into the clues, so the clues
 * must outlive them.
 */
#include "crash/rules.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"
#include "base/words.hpp"

namespace cv::crash {
namespace {

using Lines = std::vector<std::string_view>;
using Answer = std::optional<CrashExplanation>;

// Split at "\n", one "\r" before it dropped; a final "\n" adds no empty line.
Lines split_lines(std::string_view text) {
  Lines lines;
  // Empty lines in between are kept, so "a\n\nb" gives three entries and a step to the next entry
  // is a step to the next line of the log.
  while (!text.empty()) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The requirement and mixin rules ask this before blaming a mod. The comparison is exact, letter
// case included.
bool is_ignored(std::string_view id) {
  return std::ranges::find(kIgnoredCrashIds, id) != std::end(kIgnoredCrashIds);
}

// The text between the last `open` and the first ")" after it.
std::string between_last(std::string_view line, std::string_view open) {
  // Searching from the end picks the last mod of a line: "Mod 'A' (a) breaks mod 'B' (b)" with
  // open "' (" gives "b". A missing opening or closing part gives an empty string.
  auto at = line.rfind(open);
  if (at == std::string_view::npos) return {};
  auto rest = line.substr(at + open.size());
  auto close = rest.find(')');
  if (close == std::string_view::npos) return {};
  return std::string(rest.substr(0, close));
}

std::vector<ModRef> as_list(const std::optional<ModRef>& mod) {
  if (!mod) return {};
  return {*mod};
}

// The other mod a loader requirement line names: after " of ", without
// "mod ", quoted or up to ",", " " or "!".
std::string other_name(std::string_view line) {
  // The first " of " counts. In "Mod 'A' (a) requires version 2 of some-lib, which is missing!"
  // the rest starts at "some-lib" and is cut at the comma; "of mod 'Some Lib' (some-lib)" gives
  // "Some Lib".
  auto of = line.find(" of ");
  if (of == std::string_view::npos) return {};
  auto rest = line.substr(of + 4);
  while (rest.starts_with("mod ")) rest.remove_prefix(4);
  // A quoted name may hold spaces, so it runs to the closing quote instead of the first separator.
  if (rest.starts_with('\'')) {
    auto close = rest.find('\'', 1);
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(1, close - 1));
  }
  // With no separator left, find_first_of gives npos and the whole rest is the name.
  return std::string(rest.substr(0, rest.find_first_of(", !")));
}

Answer requirement_line(const Lines& lines, const CrashClues& clues) {
  for (auto line : lines) {
    if (!has(line, "Mod '")) continue;
    auto mod = parse_mod_line(line);
    // Only this line is passed over; a later line may still name a mod to blame.
    if (!mod || is_ignored(mod->second)) continue;
    const auto& [x, id] = *mod;
    std::string y = other_name(line);
    if (has(line, "which is missing")) {
      // Minecraft can't be added from Mods, so such a line gets no "needs" answer and the search
      // goes on.
      if (ascii_lower(y) == "minecraft" || has(line, "(minecraft)")) continue;
      return CrashExplanation{
          x + " needs " + y,
          x + " won't run without " + y + ", which isn't installed. Switch " + x + " off, or add " +
              y + " from Mods.",
          as_list(find_mod(clues.mods, id, x)), ""};
    }
    // Tested before the clash below, because "is incompatible with" can also be said of Minecraft
    // itself, and that must not be explained as two mods clashing.
    if (has(line, "(minecraft)") || has(ascii_lower(line), "of 'minecraft'") ||
        has(line, "of minecraft")) {
      return CrashExplanation{
          x + " is made for another Minecraft version",
          x + " doesn't fit Minecraft " + clues.mc_version +
              ". Switch it off, or check Mods for an update made for " + clues.mc_version + ".",
          as_list(find_mod(clues.mods, id, x)), ""};
    }
    if (has(line, "is incompatible with") || has(line, "breaks")) {
      auto first = find_mod(clues.mods, id, x);
      auto culprits = as_list(first);
      // A line may give an id for the first mod only: in "Mod 'A' (a) breaks any version of b" the
      // last "' (" leads back to "a".
      auto second = find_mod(clues.mods, between_last(line, "' ("), y);
      // Comparing files keeps that case from listing the same mod twice. When the first mod isn't
      // listed, the second stands alone.
      if (second && (!first || second->file != first->file)) culprits.push_back(*second);
      return CrashExplanation{x + " and " + y + " can't run together",
                              "These two mods clash. Switch one of them off and play again.",
                              std::move(culprits), ""};
    }
  }
  return std::nullopt;
}

Answer duplicate_mod(const Lines& lines, const CrashClues& clues) {
  auto first = std::ranges::find_if(lines, [](std::string_view line) {
    // The first letter is left off so that "Duplicate" and "duplicate" both match.
    return has(line, "uplicate mod") || has(line, "uplicated mod") ||
           has(line, "provided by multiple");
  });
  if (first == lines.end()) return std::nullopt;
  std::string name, id;
  // The mod may be named on the matching line or on one of the five after it; looking further
  // could pick up an unrelated mod.
  for (auto it = first; it != lines.end() && it - first < 6; ++it) {
    if (auto mod = parse_mod_line(*it)) {
      std::tie(name, id) = *mod;
      break;
    }
    if (auto found = mod_id_after(*it, "Mod ID ")) {
      // This wording gives an id but no title, so the id serves as both.
      name = id = *found;
      break;
    }
  }
  std::vector<ModRef> culprits;
  if (!id.empty()) {
    // The second file with this id is the culprit, which leaves the first one in use. If only one
    // listed file declares the id, seen stops at 1 and the answer names no file.
    int seen = 0;
    for (const auto& mod : clues.mods)
      if (mod.id == id && ++seen == 2) {
        culprits.push_back({mod.file, mod.name});
        break;
      }
  }
  return CrashExplanation{(name.empty() ? std::string("A mod") : name) + " is installed twice",
                          "Two copies of the same mod are in the mods folder. Switch one off and "
                          "play again.",
                          std::move(culprits), ""};
}

Answer failed_mixin(const Lines& lines, const CrashClues& clues) {
  for (auto line : lines) {
    std::optional<std::string> id;
    // Tested first because such a line also contains "ixin", and the branch below would look for
    // "from mod " in it.
    if (has(line, "Mixin apply for mod "))
      id = mod_id_after(line, "Mixin apply for mod ");
    else if (has(line, "ixin") || has(line, "njection"))
      id = mod_id_after(line, "from mod ");
    if (!id) continue;
    // The first line that names a mod decides.
    if (is_ignored(*id)) return std::nullopt;
    // The id doubles as the fallback name, so a listed jar without a title is still called
    // something.
    auto mod = find_mod(clues.mods, *id, *id);
    std::string name = mod ? mod->name : *id;
    return CrashExplanation{name + " crashed the game",
                            name + " tried to change part of Minecraft and failed. It usually "
                                   "means it doesn't fit Minecraft " +
                                clues.mc_version +
                                " or clashes with another mod. Switch it off and play again, or "
                                "look for an update in Mods.",
                            as_list(mod), ""};
  }
  return std::nullopt;
}

Answer loader_report(const Lines& lines, const CrashClues& clues) {
  for (auto raw : lines) {
    auto line = trim_space(raw);
    if (line.starts_with("Mod File: ")) {
      // Skips the ten characters of "Mod File: ". From "Mod File: /games/mods/a.jar" the last path
      // part "a.jar" remains, and either slash ends a folder, so Windows paths work too.
      auto rest = line.substr(10);
      if (auto slash = rest.find_last_of("/\\"); slash != std::string_view::npos)
        rest.remove_prefix(slash + 1);
      rest = trim_space(rest);
      // Only a file in the mod list counts; for any other, the scan goes on with the next line.
      for (const auto& mod : clues.mods)
        if (mod.file == rest)
          return CrashExplanation{mod.name + " crashed the game",
                                  "The crash came from " + mod.name +
                                      ". Switch it off and play again, or look for an update in "
                                      "Mods.",
                                  {{mod.file, mod.name}}, ""};
    } else if (line.starts_with("Suspected Mod")) {
      // With several suspects the last one is taken: "Suspected Mods: A (a), B (b)" gives "b". An
      // id that isn't listed gives no answer here.
      auto id = between_last(line, "(");
      if (auto mod = find_mod(clues.mods, id, id))
        return CrashExplanation{mod->name + " crashed the game",
                                "Minecraft suspects " + mod->name +
                                    ". Switch it off and play again, or look for an update in "
                                    "Mods.",
                                {*mod}, ""};
    }
  }
  return std::nullopt;
}

Answer out_of_memory(const CrashClues& clues) {
  if (!has(clues.text, "java.lang.OutOfMemoryError") && !has(clues.fatal, "Out of Memory Error"))
    return std::nullopt;
  // to_chars, not printf: the shell's locale may write a decimal comma.
  char gigabytes[32];
  // Dividing by 1024.0 keeps the fraction: 2560 MB becomes "2.5" and 3000 MB "2.9". to_chars
  // writes no terminating zero, so the returned pointer marks where the text ends.
  auto end = std::to_chars(gigabytes, gigabytes + sizeof gigabytes, clues.memory_mb / 1024.0,
                           std::chars_format::fixed, 1)
                 .ptr;
  return CrashExplanation{"Minecraft ran out of memory",
                          "It had " + std::string(gigabytes, end) +
                              " GB. Give it more in Settings, under Memory, and play again.",
                          {}, "memory"};
}

// "class file version 65.0" names Java 21: class file versions count from 45 for Java 1.
std::string java_needed(std::string_view line) {
  constexpr std::string_view kMarker = "class file version ";
  // The first match is the version the class needs. Java's message goes on to say "class file
  // versions up to", which the marker's trailing space doesn't match.
  auto at = line.find(kMarker);
  if (at == std::string_view::npos) return "a newer Java";
  auto number = line.substr(at + kMarker.size());
  number = number.substr(0, number.find('.'));
  // from_chars accepts no plus sign, so it is taken off first.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::uint32_t version = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), version);
  // The number must be digits to its end: "65" passes, while "65x", an empty text or a value too
  // large for 32 bits falls back to the general wording.
  if (number.empty() || error != std::errc() || end != number.data() + number.size())
    return "a newer Java";
  // The test keeps the unsigned subtraction from wrapping: 65 gives 21, and 43 gives 0.
  return "Java " + std::to_string(version < 44 ? 0 : version - 44);
}

Answer newer_java(const Lines& lines) {
  auto line = std::ranges::find_if(lines, [](std::string_view line) {
    return has(line, "UnsupportedClassVersionError") ||
           has(line, "compiled by a more recent version of the Java Runtime");
  });
  if (line == lines.end()) return std::nullopt;
  // The version is read from the matching line alone; if it stands elsewhere, the answer says "a
  // newer Java".
  std::string java = java_needed(*line);
  return CrashExplanation{"Something here needs " + java,
                          "A mod in this instance was built for " + java +
                              ", newer than the Java the game started with. If Settings names a "
                              "Java of its own, clear it so the launcher uses Mojang's, or remove "
                              "the mod.",
                          {}, "java"};
}

// Graphics driver libraries as a fatal-error log's problem frame names them
// (lower case): the Windows drivers, then NVIDIA's and Mesa's on Linux.
constexpr std::string_view kDriverLibraries[] = {
    "atio6axx",         "atioglxx",          "amdxc64",        "nvoglv64",    "nvoglv32",
    "ig9icd64",         "ig75icd64",         "ig8icd64",       "igxelpicd64", "libnvidia-glcore",
    "libnvidia-eglcore", "libglx_nvidia",    "libgallium",     "radeonsi_dri.so", "r600_dri.so",
    "iris_dri.so",      "i965_dri.so",       "crocus_dri.so",  "nouveau_dri.so"};

// Searched for in the console and report text with letter case as written, unlike the library
// names, which are compared with the lowercased frame.
constexpr std::string_view kDriverTexts[] = {"GLFW error 65542", "GLFW error 65543",
                                             "does not appear to support OpenGL",
                                             "Pixel format not accelerated"};

Answer graphics_driver(const CrashClues& clues) {
  auto fatal = split_lines(clues.fatal);
  // The line after this marker names the library the crash happened in. Only that line is
  // searched, because a fatal-error log also lists the libraries that were merely loaded, and a
  // driver is normally among them.
  auto marker = std::ranges::find_if(
      fatal, [](std::string_view line) { return has(line, "Problematic frame:"); });
  std::string frame;
  // A marker on the last line leaves frame empty, and then no library name matches. A frame such
  // as "[NVOGLV64.dll+0x10]" is lowercased to fit the table.
  if (marker != fatal.end() && marker + 1 != fatal.end()) frame = ascii_lower(*(marker + 1));
  bool driver =
      std::ranges::any_of(kDriverTexts, [&](auto text) { return has(clues.text, text); }) ||
      std::ranges::any_of(kDriverLibraries, [&](auto name) { return has(frame, name); });
  if (!driver) return std::nullopt;
  return CrashExplanation{"The graphics driver stopped the game",
                          "This crash happened in the graphics driver, not in Minecraft or a mod. "
                          "Updating the graphics driver (from AMD, NVIDIA or Intel) usually fixes "
                          "it.",
                          {}, "driver"};
}

// "Caused by: " and "Exception in thread" count only at the start of a line, "Description: "
// anywhere in it.
Answer last_error(const Lines& lines) {
  for (auto line : lines)
    if (line.starts_with("Caused by: ") || line.starts_with("Exception in thread") ||
        has(line, "Description: "))
      return generic_crash_answer(last_error_text(line));
  return std::nullopt;
}

// "Caused by: Caused by: x" becomes "x". The prefix must not be empty, or the loop would never
// end.
std::string_view without_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

std::optional<CrashExplanation> explain_crash(const CrashClues& clues) {
  auto lines = split_lines(clues.text);
  // The order decides when several rules fit. Those that can point to a mod file come first, so a
  // failed mixin is reported even if the text also mentions an OutOfMemoryError. last_error must
  // stay at the end, since a "Caused by: " line turns up in many traces that an earlier rule
  // explains better.
  if (auto answer = requirement_line(lines, clues)) return answer;
  if (auto answer = duplicate_mod(lines, clues)) return answer;
  if (auto answer = failed_mixin(lines, clues)) return answer;
  if (auto answer = loader_report(lines, clues)) return answer;
  if (auto answer = out_of_memory(clues)) return answer;
  if (auto answer = newer_java(lines)) return answer;
  if (auto answer = graphics_driver(clues)) return answer;
  return last_error(lines);
}

std::optional<std::pair<std::string, std::string>> parse_mod_line(std::string_view line) {
  auto start = line.find("Mod '");
  if (start == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(start + 5);
  // The name ends at "' (" and not at the first quote, so "Mod 'Bob's Tools' (tools) 1.0" gives
  // "Bob's Tools" and "tools".
  auto name_end = rest.find("' (");
  if (name_end == std::string_view::npos) return std::nullopt;
  auto after = rest.substr(name_end + 3);
  auto id_end = after.find(')');
  if (id_end == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, name_end)), std::string(after.substr(0, id_end))};
}

std::optional<std::string> mod_id_after(std::string_view line, std::string_view prefix) {
  auto at = line.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(at + prefix.size());
  auto is_id = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  };
  auto end = std::ranges::find_if_not(rest, is_id) - rest.begin();
  // A prefix followed directly by another character, such as a quote, gives nothing instead of an
  // empty id.
  if (end == 0) return std::nullopt;
  return std::string(rest.substr(0, static_cast<std::size_t>(end)));
}

std::string last_error_text(std::string_view line) {
  // Trimming comes first so that an indented line still starts with its prefix. "Exception in
  // thread" is not removed and stays part of the quoted error.
  auto text = without_repeated(without_repeated(trim_space(line), "Caused by: "), "Description: ");
  // 220 characters, not bytes: stop before the lead byte of the 221st.
  std::size_t count = 0, at = 0;
  for (; at < text.size(); ++at) {
    // UTF-8 continuation bytes have 10 as their top bits and are not counted, so a two-byte "é"
    // adds one. The cut therefore falls between characters.
    bool lead = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (lead && ++count > 220) break;
  }
  return std::string(text.substr(0, at));
}

CrashExplanation generic_crash_answer(std::string_view error) {
  return {"Minecraft stopped with an error",
          "The last error was: " + std::string(error) + ". The console has everything it printed.",
          {}, ""};
}

}  // namespace cv::crash
