// The cosmetics commands against the fake service: what is shown when the
// service answers, refuses or can't be reached, and exactly what the look
// file holds after each save.
#include <gtest/gtest.h>

#include "auth/book.hpp"
#include "cosmetics/commands.hpp"
#include "cosmetics/look_file.hpp"
#include "cosmetics/me.hpp"
#include "net/http.hpp"
#include "support/files.hpp"
#include "support/service_world.hpp"

namespace cv {
namespace {

using nlohmann::json;
using test::ServiceWorld;

constexpr const char* kNoAccount =
    "Add your Microsoft account (the account button at the top right) before playing.";
// The address is that of the login challenge, so an unreachable service already fails at logging
// in, before the look is asked for.
const std::string kDown =
    "Couldn't reach the cosmetics service (error sending request for url "
    "(https://api.corvane.net/v1/login/challenge))";

// Builds the exact bytes expected on disk: two-space indent, keys in alphabetical order and no
// line break at the end. The arguments come in another order, cape, wings, head. A null pointer
// writes a bare null, and ids are pasted in without escaping.
std::string look_file(const std::string& uuid, const char* cape, const char* wings,
                      const char* head) {
  auto slot = [](const char* id) { return id ? "\"" + std::string(id) + "\"" : "null"; };
  return "{\n  \"cape\": " + slot(cape) + ",\n  \"head\": " + slot(head) + ",\n  \"uuid\": \"" +
         uuid + "\",\n  \"wings\": " + slot(wings) + "\n}";
}

// Writes a success as compact JSON and a failure as its message after "failure: ", so whole
// answers, key order included, can be compared as text.
template <class T>
std::string text_of(const Result<T>& got) {
  return got ? to_compact(write_value(*got)) : "failure: " + got.error().message;
}

// What the fake service's store holds unless a test sets another answer, in the form it must have
// inside the result.
const std::string kStore = R"({"items":{"cape":[{"id":"aurora","status":"free"}]}})";

TEST(CosmeticsGet, ShowsTheServicesLookWhatIsOwnedAndTheStore) {
  ServiceWorld world;
  world.service.set_look(ServiceWorld::kServiceUuid,
                         {{"cape", "aurora"}, {"wings", nullptr}, {"head", "crown"}});
  // nlohmann::json sorts object keys, which is why the expected text below has id before slot.
  world.service.set_owned(ServiceWorld::kServiceUuid,
                          json::array({{{"slot", "cape"}, {"id", "aurora"}}}));
  // The saved cape differs from the service's, so seeing "aurora" in the answer shows that the
  // service's look wins over the file.
  test::write_file(cosmetics::look_file_path(), look_file(ServiceWorld::kUuid, "old", nullptr, nullptr));
  const std::string before = test::read_file(cosmetics::look_file_path());
  EXPECT_EQ(text_of(cosmetics::cosmetics_get()),
            R"({"name":"Steve","problem":null,"look":{"cape":"aurora","wings":null,"head":"crown"},)"
            R"("owned":[{"id":"aurora","slot":"cape"}],"store":)" + kStore + "}");
  EXPECT_EQ(test::read_file(cosmetics::look_file_path()), before);  // never written here
  auto me = world.service.requests();
  EXPECT_EQ(world.service.calls().back(), "GET /v1/store");
  // The store is the last request made and is asked for without the account's authorization.
  EXPECT_EQ(me.back().header("Authorization"), "");
}

// Key order tells the two treatments apart. Owned and store keep the order the service wrote,
// unsorted, while the look is rebuilt as cape, wings, head, with null for the wings that the reply
// leaves out.
TEST(CosmeticsGet, PassesWhatIsOwnedAndTheStoreOnAsTheServiceWroteThem) {
  ServiceWorld world;
  const std::string owned = R"([{"slot":"wings","id":"w1"},{"slot":"cape","id":"aurora"}])";
  const std::string store =
      R"({"items":{"wings":[{"status":"goal","id":"w1","reached":true,"price":0}],"cape":[]}})";
  world.service.answer("GET /v1/me",
                       {200, R"({"owned":)" + owned + R"(,"head":null,"cape":"aurora"})"});
  world.service.answer("GET /v1/store", {200, store});
  EXPECT_EQ(text_of(cosmetics::cosmetics_get()),
            R"({"name":"Steve","problem":null,"look":{"cape":"aurora","wings":null,"head":null},)"
            R"("owned":)" + owned + R"(,"store":)" + store + "}");
}

TEST(CosmeticsGet, FallsBackOnTheLookSavedOnThisPc) {
  struct Case {
    const char* what;
    // Runs after the ServiceWorld exists, so it changes a working service: either its route or one
    // single answer.
    std::function<void(ServiceWorld&)> set_up;
    // A refusal is shown in the service's own words. An unreachable service or a 502 adds that the
    // look shown is the one this PC saved last.
    std::string problem;
    // Null just where the service can't be reached. The other cases break GET /v1/me alone, so the
    // store still comes through beside the saved look.
    std::string store;
  } cases[] = {
      {"service down", [](ServiceWorld&) { net::set_route("api.corvane.net", 1); },
       kDown + ". This is what this PC saved last.", "null"},
      {"refused",
       [](ServiceWorld& w) { w.service.answer("GET /v1/me", {403, R"({"error":"Not today."})"}); },
       "Not today.", kStore},
      {"server problem", [](ServiceWorld& w) { w.service.answer("GET /v1/me", {502, "{}"}); },
       "The cosmetics service had a problem (HTTP 502). This is what this PC saved last.", kStore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld world;
    test::write_file(cosmetics::look_file_path(),
                     look_file(ServiceWorld::kUuid, "saved-cape", nullptr, nullptr));
    c.set_up(world);
    // dump() adds the quotes and escapes that the problem text needs inside the expected JSON.
    EXPECT_EQ(text_of(cosmetics::cosmetics_get()),
              R"({"name":"Steve","problem":)" + json(c.problem).dump() +
                  R"(,"look":{"cape":"saved-cape","wings":null,"head":null},"owned":[],"store":)" +
                  c.store + "}");
  }
}

TEST(CosmeticsGet, WithoutAnAccountShowsOnlyTheStore) {
  for (bool store_fails : {false, true}) {
    ServiceWorld world;
    // Saving an empty book removes the account that the world came with.
    ASSERT_TRUE(auth::save_book({}));
    if (store_fails) world.service.answer("GET /v1/store", {500, "{}"});
    EXPECT_EQ(text_of(cosmetics::cosmetics_get()),
              R"({"name":null,"problem":null,"look":{"cape":null,"wings":null,"head":null},)"
              R"("owned":[],"store":)" + (store_fails ? std::string("null") : kStore) + "}");
    // Without an account there must be no login and no request for a look, even when the store
    // fails.
    EXPECT_EQ(world.service.calls(), std::vector<std::string>{"GET /v1/store"});
  }
}

TEST(MeRequest, RepliesThatCantBeUsedAreNotRefusals) {
  struct Case {
    const char* what;
    test::ServiceAnswer answer;
    // Holds either the look and owned list of a usable reply or the error message, depending on
    // which way the request went.
    std::string want;
    // True for the 401, 403 and 409 answers. A 503 is no refusal even though its body has an error
    // text, and neither is a reply with status 200 that can't be read. Callers need the
    // difference, because a refused save puts the old look back while a service that is down
    // leaves the new one in the file.
    bool refused;
  } cases[] = {
      {"no owned", {200, R"({"cape":"a","wings":null,"head":null})"},
       R"({"cape":"a","wings":null,"head":null} owned [])", false},
      {"owned kept as it came", {200, R"({"owned":{"odd":1}})"},
       R"({"cape":null,"wings":null,"head":null} owned {"odd":1})", false},
      {"a cape that is a number", {200, R"({"cape":5})"},
       "invalid type: integer `5`, expected a string", false},
      {"not JSON", {200, "<html>"}, "error decoding response body", false},
      {"server problem", {503, R"({"error":"later"})"},
       "The cosmetics service had a problem (HTTP 503).", false},
      {"refused without a reason", {403, "{}"}, "The cosmetics service said no.", true},
      {"refused with a reason", {409, R"({"error":"Not yours."})"}, "Not yours.", true},
      {"401 twice", {401, ""}, "The cosmetics service said no.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld world;
    world.service.answer("GET /v1/me", c.answer);
    auto got = cosmetics::me_request("GET", std::nullopt, world.account);
    if (got) {
      EXPECT_EQ(to_compact(write_value(got->look)) + " owned " + got->owned.dump(), c.want);
      EXPECT_FALSE(c.refused);
    } else {
      EXPECT_EQ(got.error().message, c.want);
      EXPECT_EQ(got.error().refused, c.refused);
    }
  }
}

TEST(CosmeticsSet, TheServiceTakesItAndTheFileKeepsWhatWasSent) {
  ServiceWorld world;
  // The service wears only what the account owns.
  world.service.answer("PUT /v1/me", {200, R"({"cape":null,"wings":"w1","head":null,"owned":[]})"});
  // The head is left out here and must be sent as an explicit null, so the request names all three
  // slots.
  auto saved = cosmetics::cosmetics_set({.cape = "gold", .wings = "w1"});
  EXPECT_EQ(text_of(saved),
            R"({"look":{"cape":null,"wings":"w1","head":null},"shared":true,"owned":[]})");
  auto sent = world.service.requests().back();
  EXPECT_EQ(sent.method + " " + sent.path, "PUT /v1/me");
  EXPECT_EQ(sent.body, R"({"cape":"gold","wings":"w1","head":null})");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  // The file keeps the cape "gold" that was sent, although the service answered with a null cape.
  // The returned look above is the service's.
  EXPECT_EQ(test::read_file(cosmetics::look_file_path()),
            look_file(ServiceWorld::kUuid, "gold", "w1", nullptr));
}

TEST(CosmeticsSet, WhileTheServiceIsDownTheLookStaysOnThisPc) {
  ServiceWorld world;
  net::set_route("api.corvane.net", 1);
  // The call succeeds although nothing reached the service. "shared":false is how the caller
  // learns that the look is on this PC only.
  EXPECT_EQ(text_of(cosmetics::cosmetics_set({.head = "crown"})),
            R"({"look":{"cape":null,"wings":null,"head":"crown"},"shared":false,"owned":[]})");
  EXPECT_EQ(test::read_file(cosmetics::look_file_path()),
            look_file(ServiceWorld::kUuid, nullptr, nullptr, "crown"));
}

// Restoring depends on whose look the file held. This account's own look comes back whole, hat
// included. A look under another uuid is not brought back, and an empty look under this account's
// uuid takes its place. Uuids are compared as exact text, so the same digits without dashes count
// as another account.
TEST(CosmeticsSet, ARefusalPutsBackWhatTheFileHeldForThisAccount) {
  struct Case {
    const char* what;
    // Empty means that no file exists before the save. Even then the refusal leaves a file behind,
    // holding an empty look.
    std::string before;  // the file before the save
    std::string after;
  } cases[] = {
      {"own look", look_file(ServiceWorld::kUuid, "old-cape", nullptr, "hat"),
       look_file(ServiceWorld::kUuid, "old-cape", nullptr, "hat")},
      {"another account's look", look_file("aaaa-other", "their-cape", nullptr, nullptr),
       look_file(ServiceWorld::kUuid, nullptr, nullptr, nullptr)},
      {"our uuid without dashes",
       look_file("0f1e2d3c4b5a69788796a5b4c3d2e1f0", "their-cape", nullptr, nullptr),
       look_file(ServiceWorld::kUuid, nullptr, nullptr, nullptr)},
      {"no file", "", look_file(ServiceWorld::kUuid, nullptr, nullptr, nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServiceWorld world;
    if (!c.before.empty()) test::write_file(cosmetics::look_file_path(), c.before);
    world.service.answer("PUT /v1/me", {403, R"({"error":"You don't own that cape."})"});
    EXPECT_EQ(text_of(cosmetics::cosmetics_set({.cape = "gold"})),
              "failure: You don't own that cape.");
    EXPECT_EQ(test::read_file(cosmetics::look_file_path()), c.after);
  }
}

TEST(CosmeticsSet, WithoutAnAccountNothingIsWritten) {
  ServiceWorld world;
  ASSERT_TRUE(auth::save_book({}));
  EXPECT_EQ(text_of(cosmetics::cosmetics_set({.cape = "gold"})), std::string("failure: ") + kNoAccount);
  // The account is checked before anything else happens: no file appears and no request goes out.
  EXPECT_FALSE(std::filesystem::exists(cosmetics::look_file_path()));
  EXPECT_TRUE(world.service.requests().empty());
}

// A look is taken whole or not at all. A uuid that differs in case, a cape that isn't text or a
// repeated key gives an empty look and no error, while an unknown key such as "other" does no
// harm.
TEST(LookFile, ReadsOnlyThisAccountsReadableLook) {
  struct Case {
    const char* what;
    std::string file;
    std::string look;
  } cases[] = {
      {"its own", R"({"uuid":"U-1","cape":"c","wings":null,"other":1})",
       R"({"cape":"c","wings":null,"head":null})"},
      {"another case", R"({"uuid":"u-1","cape":"c"})", R"({"cape":null,"wings":null,"head":null})"},
      {"no uuid", R"({"cape":"c"})", R"({"cape":null,"wings":null,"head":null})"},
      {"uuid no text", R"({"uuid":1,"cape":"c"})", R"({"cape":null,"wings":null,"head":null})"},
      {"cape no text", R"({"uuid":"U-1","cape":5})", R"({"cape":null,"wings":null,"head":null})"},
      {"a key twice", R"({"uuid":"U-1","cape":"c","cape":"d"})",
       R"({"cape":null,"wings":null,"head":null})"},
      {"no object", R"(["c"])", R"({"cape":null,"wings":null,"head":null})"},
  };
  // One environment serves all the cases, since each overwrites the same file.
  test::TempEnv env;
  for (const auto& c : cases) {
    test::write_file(cosmetics::look_file_path(), c.file);
    EXPECT_EQ(to_compact(write_value(cosmetics::read_look_file("U-1"))), c.look) << c.what;
  }
}

}  // namespace
}  // namespace cv
