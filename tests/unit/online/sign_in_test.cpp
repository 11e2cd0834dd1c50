// The service sign-in with real crypto against the fakes: the player key
// signs the challenge, the token file keeps each account's token by its raw
// uuid, cached tokens are reused while more than a day is left, and every
// failure tells whether the service said no.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <thread>

#include "console/redaction.hpp"
#include "fakes/player_keys.hpp"
#include "base/digest.hpp"
#include "base/endpoints.hpp"
#include "base/state_files.hpp"
#include "net/http.hpp"
#include "online/player_key.hpp"
#include "online/service_sign_in.hpp"
#include "support/fake_program.hpp"
#include "support/files.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using nlohmann::json;
using test::ServiceWorld;

constexpr std::uint64_t kNow = 1'700'000'000;
const std::string kServiceHost = "api.corvane.net";

std::string tokens_text() { return test::read_file(online::tokens_path()); }

std::string token_file(const std::vector<std::tuple<std::string, std::string, std::uint64_t>>& rows) {
  ordered_json out = ordered_json::object();
  for (const auto& [uuid, token, expires] : rows) out[uuid] = {{"token", token}, {"expires", expires}};
  return to_pretty(out);
}

TEST(ServiceSignIn, SignsTheChallengeAsTheServiceUuidAndKeysTheTokenByTheRawOne) {
  ServiceWorld world;
  auto token = online::service_sign_in(world.account, false);
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(*token, "corvane-token-1");
  EXPECT_EQ(world.service.calls(),
            (std::vector<std::string>{"POST /v1/login/challenge", "POST /v1/login/key"}));
  ASSERT_EQ(world.game.requests().size(), 1u);
  auto certificates = world.game.requests().front();
  EXPECT_EQ(certificates.method + " " + certificates.path, "POST /player/certificates");
  EXPECT_EQ(certificates.header("Authorization"), "Bearer " + world.game.token);

  // The fake has checked the order, the values and the signature; the body
  // is also exactly what the certificates gave.
  auto login = world.service.requests().back();
  auto body = json::parse(login.body);
  EXPECT_EQ(body["uuid"], ServiceWorld::kServiceUuid);
  EXPECT_EQ(body["name"], "Steve");
  EXPECT_EQ(body["challenge"], "challenge-1");
  EXPECT_EQ(body["publicKey"], test::player_keys().public_body);
  EXPECT_EQ(login.header("Authorization"), "");
  EXPECT_TRUE(test::signature_verifies(
      body["publicKey"],
      std::string(endpoints().service_sign_in_prefix) + "|challenge-1|" + ServiceWorld::kServiceUuid,
      body["signature"]));

  EXPECT_EQ(tokens_text(), token_file({{ServiceWorld::kUuid, "corvane-token-1", 4'102'444'800}}));
  struct stat info {};
  ASSERT_EQ(::stat(online::tokens_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(console::redact_secrets("Bearer corvane-token-1"), "Bearer <redacted>");
}

TEST(ServiceSignIn, ReusesACachedTokenOnlyWithMoreThanADayLeft) {
  struct Case {
    const char* what;
    std::uint64_t expires;
    bool force;
    bool reused;
  } cases[] = {
      {"86,401 s left", kNow + 86'401, false, true},
      {"86,400 s left", kNow + 86'400, false, false},
      {"long past", 5, false, false},
      {"fresh but forced", kNow + 10 * 86'400, true, false},
      {"no expiry given", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld world;
    test::write_file(online::tokens_path(),
                     token_file({{ServiceWorld::kUuid, "cached-token-abc", c.expires},
                                 {"other-account", "other-token-xyz", 7}}));
    auto token = online::service_sign_in(world.account, c.force);
    ASSERT_TRUE(token) << token.error().message;
    if (c.reused) {
      EXPECT_EQ(*token, "cached-token-abc");
      EXPECT_TRUE(world.service.requests().empty());
      EXPECT_TRUE(world.game.requests().empty());
      EXPECT_EQ(console::redact_secrets("cached-token-abc"), "<redacted>");
    } else {
      EXPECT_EQ(*token, "corvane-token-1");
      // The new token replaces the account's entry; the other stays as it was.
      EXPECT_EQ(tokens_text(), token_file({{ServiceWorld::kUuid, "corvane-token-1", 4'102'444'800},
                                           {"other-account", "other-token-xyz", 7}}));
    }
  }
}

TEST(ServiceSignIn, ALoginWithoutExpiryIsUsedOnceAndNeverReused) {
  ServiceWorld world;
  world.service.expires.reset();
  auto first = online::service_sign_in(world.account, false);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(tokens_text(), token_file({{ServiceWorld::kUuid, "corvane-token-1", 0}}));
  auto second = online::service_sign_in(world.account, false);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "corvane-token-2");
}

TEST(ServiceSignIn, OneBadEntryEmptiesTheWholeFile) {
  const std::string good = R"("good-account": {"token": "kept-token-1", "expires": 4102444800})";
  const char* bad_entries[] = {
      R"("bad": {"token": "t", "expires": -1})",
      R"("bad": {"token": "t", "expires": 1.5})",
      R"("bad": {"token": "t"})",
      R"("bad": {"expires": 5})",
      R"("bad": {"token": 5, "expires": 5})",
      R"("bad": "t")",
  };
  for (const char* bad : bad_entries) {
    SCOPED_TRACE(bad);
    ServiceWorld world;
    test::write_file(online::tokens_path(), "{" + good + ", " + bad + "}");
    EXPECT_TRUE(online::read_tokens().empty());
    ASSERT_TRUE(online::service_sign_in(world.account, false));
    EXPECT_EQ(tokens_text(), token_file({{ServiceWorld::kUuid, "corvane-token-1", 4'102'444'800}}));
  }
  ServiceWorld world;
  test::write_file(online::tokens_path(), "{" + good + "}");
  EXPECT_EQ(online::read_tokens().at("good-account").token, "kept-token-1");
}

// A PKCS#8 PEM of a key that is not RSA.
std::string ec_private_pem() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string certificates_with_private_key(const std::string& pem) {
  auto reply = json::parse(test::certificates_reply());
  reply["keyPair"]["privateKey"] = pem;
  return reply.dump();
}

TEST(ServiceSignIn, EachFailureSaysWhetherTheServiceSaidNo) {
  const std::string sent = "error sending request for url (https://";
  struct Case {
    const char* what;
    std::function<void(ServiceWorld&)> set_up;
    std::string message;
    bool refused;
  } cases[] = {
      {"challenge not sent", [](ServiceWorld&) { net::set_route(kServiceHost, 1); },
       "Couldn't reach the cosmetics service (" + sent + "api.corvane.net/v1/login/challenge))",
       false},
      {"challenge 503",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/challenge", {503, ""}); },
       "The cosmetics service had a problem (HTTP 503).", false},
      {"challenge not JSON",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/challenge", {200, "<html>"}); },
       "Couldn't reach the cosmetics service (error decoding response body)", false},
      {"challenge not text",
       [](ServiceWorld& w) {
         w.service.answer("POST /v1/login/challenge", {200, R"({"challenge":5})"});
       },
       "The cosmetics service didn't answer properly.", true},
      {"certificates not sent",
       [](ServiceWorld&) { net::set_route("api.minecraftservices.com", 1); },
       "Couldn't reach Mojang (" + sent + "api.minecraftservices.com/player/certificates))", false},
      {"certificates refused", [](ServiceWorld& w) { w.game.token = "another-game-token"; },
       "Mojang didn't hand over this account's player key (HTTP 401). Sign in to the account "
       "again from Accounts.",
       true},
      {"certificates not JSON",
       [](ServiceWorld& w) { w.game.refuse("POST /player/certificates", {200, "{"}); },
       "Couldn't reach Mojang (error decoding response body)", false},
      {"certificates without the key signature",
       [](ServiceWorld& w) {
         auto reply = json::parse(test::certificates_reply());
         reply.erase("publicKeySignatureV2");
         w.game.refuse("POST /player/certificates", {200, reply.dump()});
       },
       "Mojang's player key came back incomplete.", true},
      {"certificates with a public key that is no text",
       [](ServiceWorld& w) {
         auto reply = json::parse(test::certificates_reply());
         reply["keyPair"]["publicKey"] = 5;
         w.game.refuse("POST /player/certificates", {200, reply.dump()});
       },
       "Mojang's player key came back incomplete.", true},
      {"private key not base64",
       [](ServiceWorld& w) {
         w.game.refuse("POST /player/certificates",
                       {200, certificates_with_private_key(
                                 "-----BEGIN PRIVATE KEY-----\r\nMII*\r\n-----END PRIVATE KEY-----")});
       },
       "Mojang's player key couldn't be read.", true},
      {"private key not PKCS#8",
       [](ServiceWorld& w) {
         w.game.refuse("POST /player/certificates", {200, certificates_with_private_key("AAAA")});
       },
       "Mojang's player key couldn't be read.", true},
      {"private key not RSA",
       [](ServiceWorld& w) {
         w.game.refuse("POST /player/certificates",
                       {200, certificates_with_private_key(ec_private_pem())});
       },
       "Mojang's player key couldn't be read.", true},
      {"login 502 with a body",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/key", {502, R"({"error":"x"})"}); },
       "The cosmetics service had a problem (HTTP 502).", false},
      {"login refused without JSON",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/key", {403, "nope"}); },
       "Couldn't reach the cosmetics service (error decoding response body)", false},
      {"login refused with its reason",
       [](ServiceWorld& w) {
         w.service.answer("POST /v1/login/key", {403, R"({"error":"that key isn't this player's"})"});
       },
       "The cosmetics service couldn't confirm your account: that key isn't this player's.", true},
      {"login refused with a whole sentence",
       [](ServiceWorld& w) {
         w.service.answer("POST /v1/login/key", {403, R"({"error":"Your account is blocked."})"});
       },
       "The cosmetics service couldn't confirm your account: Your account is blocked.", true},
      {"login refused without a reason",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/key", {403, "{}"}); },
       "The cosmetics service couldn't confirm your account: it said no.", true},
      {"login without a token",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/key", {200, R"({"expires":5})"}); },
       "No token came back.", true},
      {"login with a token that is no text",
       [](ServiceWorld& w) { w.service.answer("POST /v1/login/key", {200, R"({"token":5})"}); },
       "No token came back.", true},
      {"token file not written",
       [](ServiceWorld&) { std::filesystem::create_directories(online::tokens_path()); },
       "Is a directory (os error 21)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld world;
    c.set_up(world);
    auto token = online::service_sign_in(world.account, false);
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message, c.message);
    EXPECT_EQ(token.error().refused, c.refused);
    for (const std::string& secret : {std::string("corvane-token"), world.game.token,
                                      test::player_keys().public_body.substr(0, 40)})
      EXPECT_EQ(token.error().message.find(secret), std::string::npos) << secret;
  }
}

// Neither sign-in holds a lock across the network, and the later write keeps
// the entry the earlier one wrote after the later one began.
TEST(ServiceSignIn, TwoAccountsSigningInAtOnceBothKeepTheirTokens) {
  ServiceWorld world;
  auto other = world.account_named("ab12cd34ab12cd34ab12cd34ab12cd34", "Alex");
  world.service.before_login_reply = [&](const std::string& uuid) {
    if (uuid != ServiceWorld::kServiceUuid) return;
    // Steve's login is answered only once Alex's token is on disk.
    test::eventually([] { return online::read_tokens().size() == 1; });
  };
  online::ServiceResult<std::string> steve, alex;
  std::thread first([&] { steve = online::service_sign_in(world.account, false); });
  EXPECT_TRUE(test::eventually([&] { return world.service.count("/v1/login/key") == 1; }));
  std::thread second([&] { alex = online::service_sign_in(other, false); });
  second.join();
  first.join();
  ASSERT_TRUE(steve && alex);
  auto tokens = online::read_tokens();
  EXPECT_EQ(tokens.at(ServiceWorld::kUuid).token, *steve);
  EXPECT_EQ(tokens.at(other.uuid).token, *alex);
}

TEST(PemBody, JoinsTheBodyLinesWithoutMarkersOrLineEnds) {
  struct Case {
    std::string pem;
    std::string body;
  } cases[] = {
      {"-----BEGIN PUBLIC KEY-----\r\nMIIB\r\nIjAN\r\n-----END PUBLIC KEY-----\r\n", "MIIBIjAN"},
      {"-----BEGIN X-----\nab\n\n  cd  \n-----END X-----", "abcd"},
      {"no markers\tat all", "no markers\tat all"},
      {"", ""},
      {"\n\n", ""},
      {"  -----indented marker\nbody", "body"},
  };
  for (const auto& c : cases) EXPECT_EQ(online::pem_body(c.pem), c.body) << c.pem;
}

TEST(PlayerKey, SignsWithTheCertificatesKeyAsTheServiceChecksIt) {
  auto signature = online::sign_with_player_key(test::player_keys().private_pem, "prefix|c|u");
  ASSERT_TRUE(signature) << signature.error().message;
  EXPECT_EQ(signature->size(), 256u);  // the 2048-bit modulus
  EXPECT_TRUE(test::signature_verifies(test::player_keys().public_body, "prefix|c|u",
                                       encode_base64(as_bytes(*signature))));
  EXPECT_FALSE(test::signature_verifies(test::player_keys().public_body, "prefix|c|v",
                                        encode_base64(as_bytes(*signature))));
}

TEST(ServiceUuid, DropsDashesAndLowersCase) {
  EXPECT_EQ(online::service_uuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
            "0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  EXPECT_EQ(online::service_uuid("abc"), "abc");
}

}  // namespace
}  // namespace cv
