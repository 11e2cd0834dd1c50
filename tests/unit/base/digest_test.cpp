/*
 * Holds the hashing and Base64 helpers to fixed expected values, chosen where block, padding and
 * piece boundaries could go wrong. Hashes are checked in memory first, at once and in pieces, and
 * the file tests then use the in-memory result as their reference. File hashing runs under a time
 * limit, since a wrong open could block forever instead of failing. The encoder is checked against
 * known text before the round trip relies on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/digest.hpp"
#include "support/files.hpp"
#include "support/hang_guard.hpp"
#include "support/temp_env.hpp"

namespace {

struct ShaCase {
  std::string input;
  const char* hex;
};

// Lengths around the 64-byte block and its 56-byte padding boundary.
std::vector<ShaCase> sha1_cases() {
  // SHA-1 padding adds one marker byte and an 8-byte length. 55 bytes just fit, as 55 + 1 + 8 =
  // 64, while 56 need a second block. At 64 the input fills its block and the padding takes one of
  // its own.
  return {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
  };
}

TEST(Digest, Sha1MatchesKnownValuesAroundTheBlockSize) {
  for (const auto& c : sha1_cases()) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(cv::sha1_hex(cv::as_bytes(c.input)), c.hex);
  }
}

TEST(Digest, StreamingSha1AgreesWithOneShotAcrossPieceBoundaries) {
  std::string input(1000000, 'a');
  // 1000000 bytes make 1003 pieces of 997 and a last one of 9, which substr shortens by itself. No
  // piece fills a 64-byte block evenly, so the state has to carry a partial block from one update
  // to the next.
  cv::Sha1 sha;
  // Uneven pieces so block boundaries fall inside pieces.
  for (std::size_t at = 0; at < input.size(); at += 997)
    sha.update(cv::as_bytes(std::string_view(input).substr(at, 997)));
  EXPECT_EQ(cv::digest_hex(sha.finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Digest, HexKeepsLeadingZerosAndIsLowerCase) {
  std::array<std::uint8_t, 20> digest{};
  // The products stay below 256, up to 19 * 13 = 247, so the cast loses nothing. The first two
  // bytes, 0a and 0d, would each lose a digit if the zeros were dropped.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 13);
  digest[0] = 0x0a;
  digest[19] = 0xff;
  EXPECT_EQ(cv::digest_hex(digest), "0a0d1a2734414e5b6875828f9ca9b6c3d0ddeaff");
}

// Files a game folder may hold where a content file belongs; a FIFO must
// neither be hashed nor wait for a writer.
TEST(Digest, FileHashesReadRegularFilesWholeAndRefuseTheRest) {
  namespace fs = std::filesystem;
  cv::test::TempEnv env;
  const fs::path root = env.root() / "files";
  // Across three pieces, with a byte to tell the pieces apart.
  std::string big(2 * (1 << 20) + 5, 'b');
  // This is the second byte of the second piece. In a file of equal bytes, pieces hashed in the
  // wrong order would go unnoticed.
  big[(1 << 20) + 1] = 'x';
  cv::test::write_file(root / "big", big);
  cv::test::write_file(root / "empty", "");
  fs::create_symlink(root / "big", root / "link");
  fs::create_directories(root / "folder");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  const std::string big_sha1 = cv::sha1_hex(cv::as_bytes(big));
  struct Case {
    const char* name;
    std::string outcome;  // "sha1 size", or "none"
  } cases[] = {
      {"big", big_sha1 + " " + std::to_string(big.size())},
      {"link", big_sha1 + " " + std::to_string(big.size())},
      {"empty", "da39a3ee5e6b4b0d3255bfef95601890afd80709 0"},
      {"folder", "none"},
      {"fifo", "none"},
      {"missing", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = root / c.name;
    // An empty result means the time ran out, which is kept apart from "none", the answer for a
    // path that was refused. The lambda holds its own copy of the path.
    auto got = cv::test::finishes_within([path] {
      auto hashed = cv::hash_file(path);
      return hashed ? hashed->sha1 + " " + std::to_string(hashed->size) : std::string("none");
    });
    ASSERT_TRUE(got) << "the hash waited";
    EXPECT_EQ(*got, c.outcome);
    auto alone = cv::test::finishes_within([path] { return cv::file_sha1(path); });
    ASSERT_TRUE(alone) << "file_sha1 waited";
    // The expected digest is the part before the space. "none" has no space, so find gives npos
    // and the whole word is compared.
    EXPECT_EQ(alone->value_or("none"), c.outcome.substr(0, c.outcome.find(' ')));
  }
}

TEST(Digest, Sha256OfAbc) {
  EXPECT_EQ(cv::sha256_hex(cv::as_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, ShortInputsPadTheLastGroup) {
  // One byte left over gives two characters and two pads, two bytes give three and one. The inputs
  // with a length keep bytes that are no text, including a zero that would otherwise end the
  // string.
  struct Case {
    std::string input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(cv::encode_base64(cv::as_bytes(c.input)), c.encoded);
  }
}

TEST(Base64, LongInputHasNoPaddingOrLineBreaks) {
  std::string input;
  for (int i = 0; i < 3072; ++i) input.push_back(static_cast<char>(i * 7));
  auto encoded = cv::encode_base64(cv::as_bytes(input));
  // 3072 is a multiple of 3, so it encodes to 3072 / 3 * 4 = 4096 characters with nothing to pad.
  EXPECT_EQ(encoded.size(), 4096u);
  EXPECT_EQ(encoded.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
            std::string::npos);
}

}  // namespace

namespace {

TEST(Base64, DecodingSkipsBlanksStopsAtTheFirstPadAndRefusesOtherCharacters) {
  // An empty text and a refusal are different results: too few bits give "", a foreign character
  // gives nullopt. Spaces, tabs and line ends are skipped, but a vertical tab is refused. Bits
  // that do not fill a byte are dropped: "TWE" holds 18 bits, which make two bytes.
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE", "Ma"},  // padding may be missing
      {"TQ==", "M"},
      {"TQ", "M"},
      {"T", ""},  // six bits make no byte
      {"TW Fu\r\n\tTWFu", "ManMan"},
      {"TWE=garbage*!", "Ma"},  // the first "=" ends the text
      {"=TWFu", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"TW-u", std::nullopt},  // the URL alphabet is not standard
      {"TW_u", std::nullopt},
      {"TWFu\v", std::nullopt},
      {"T\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cv::decode_base64(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodingUndoesEncoding) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths run from 0 to 222 in steps of 37. As 37 leaves 1 when divided by 3, they pass
  // through each of the three padding forms.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    auto part = all.substr(0, n);
    EXPECT_EQ(cv::decode_base64(cv::encode_base64(cv::as_bytes(part))), part) << n;
  }
}

}  // namespace
