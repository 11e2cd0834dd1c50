// The profile, skin and cape commands against a fake of the game services:
// how the profile is read, the exact requests of each change, and the
// refusals and failures the player sees.
#include "skins/commands.hpp"
#include "skins_fixture.hpp"

#include "auth/book.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "fakes/game_profile.hpp"
#include "fakes/sign_in_services.hpp"
#include "net/http.hpp"
#include "skins/profile.hpp"

namespace cv::test {
namespace {

using nlohmann::json;
// The clock stands still at this second for each test here, so the token's expiry and the
// multipart boundary made from the time come out the same on each run.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr const char* kNoAccount =
    "Add your Microsoft account (the account button at the top right) before playing.";

// Signs one player in before each test: the saved account carries the very token the fake service
// holds, so requests pass until a test changes one of the two. The base class has already set up
// the data folder by the time this constructor runs, which is why the account book lands in the
// temporary folder.
class ProfileTest : public SkinsTest {
 protected:
  ProfileTest() {
    use_fake_secret_store(std::make_shared<FakeSecrets>());
    set_unix_clock([] { return kNow; });
    service.route();
    // The last value lies an hour after the fixed clock, so the token is still current. The exact
    // request lists below count on that, as they leave no room for a renewal.
    auth::Account steve{"0f1e2d3c4b5a69788796a5b4c3d2e1f0", "Steve", "2535405290",
                        "ms-refresh-1", service.token, kNow + 3600};
    EXPECT_TRUE(auth::save_book({steve.uuid, {steve}}));
  }
  // Routes and the clock belong to the whole process, so a later test would inherit them if they
  // stayed. This body runs before the members are destroyed, so the routes are gone before the
  // fake they lead to.
  ~ProfileTest() override {
    net::clear_routes();
    set_unix_clock(nullptr);
  }

  // Folds success and failure into one string, so a single comparison covers both and a mismatch
  // prints the whole answer. The two can't be confused, because a profile's text begins with a
  // brace.
  std::string as_text(const Result<skins::SkinProfile>& got) {
    if (!got) return "failure: " + got.error().message;
    return to_compact(write_value(*got));
  }
  // Lists the requests in the order the fake received them, as method and path. The query is kept
  // apart in the request and doesn't show here.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  GameProfileService service;
};

// A profile that is malformed in parts must still give an answer: each part that can't be used
// falls back to its own default and leaves the others alone.
TEST_F(ProfileTest, ReadsTheProfileLoosely) {
  // Only the opening bytes look like a PNG, and that is enough when a profile is read. The "text"
  // texture lacks them and leaves the skin empty, although it is served without an error status.
  std::string png = "\x89PNG first";
  std::string first = service.add_texture("first", png);
  std::string second = service.add_texture("second", "\x89PNG second");
  std::string page = service.add_texture("gone", "<html>Not found</html>", 404);
  std::string text = service.add_texture("text", "GIF89a not a png");
  std::string data = skins::png_data_url(png);
  // The first case skips the string "junk" and the inactive skin, then takes the earlier of two
  // active ones, so SLIM becomes "slim" and the later CLASSIC has no effect. Lowering reaches past
  // ASCII: U+00C9 is expected back as the bytes C3 A9, which is U+00E9. For capes, a missing alias
  // becomes "Cape" but an empty one stays empty, and the number 7 still yields a cape made of
  // defaults.
  struct Case {
    const char* what;
    json profile;
    std::string want;
  } cases[] = {
      {"first active skin of two, its variant lowered",
       {{"name", "Alex"},
        {"skins", json::array({"junk", {{"state", "INACTIVE"}, {"url", second}},
                               {{"state", "ACTIVE"}, {"url", first}, {"variant", "SLIM"}},
                               {{"state", "ACTIVE"}, {"url", second}, {"variant", "CLASSIC"}}})}},
       R"({"name":"Alex","variant":"slim","skin":")" + data + R"(","capes":[]})"},
      {"active skin without variant",
       {{"skins", json::array({{{"state", "ACTIVE"}, {"url", first}}})}},
       R"({"name":"","variant":"classic","skin":")" + data + R"(","capes":[]})"},
      {"an unknown variant stays, lowered",
       {{"skins", json::array({{{"state", "ACTIVE"}, {"url", first}, {"variant", "WIDE\u00c9"}}})}},
       "{\"name\":\"\",\"variant\":\"wide\xC3\xA9\",\"skin\":\"" + data + R"(","capes":[]})"},
      {"state compared exactly", {{"skins", json::array({{{"state", "active"}, {"url", first}}})}},
       R"({"name":"","variant":"classic","skin":"","capes":[]})"},
      {"picture answers 404 with a page",
       {{"skins", json::array({{{"state", "ACTIVE"}, {"url", page}, {"variant", "SLIM"}}})}},
       R"({"name":"","variant":"slim","skin":"","capes":[]})"},
      {"picture is no PNG", {{"skins", json::array({{{"state", "ACTIVE"}, {"url", text}}})}},
       R"({"name":"","variant":"classic","skin":"","capes":[]})"},
      {"capes: alias missing, empty, element no object",
       {{"name", 5},
        {"capes", json::array({{{"id", "c1"}, {"state", "ACTIVE"}, {"alias", "Migrator"}},
                               {{"id", "c2"}, {"state", "INACTIVE"}},
                               {{"id", 3}, {"alias", ""}},
                               7})}},
       R"({"name":"","variant":"classic","skin":"","capes":[{"id":"c1","alias":"Migrator","active":true},)"
       R"({"id":"c2","alias":"Cape","active":false},{"id":"","alias":"","active":false},)"
       R"({"id":"","alias":"Cape","active":false}]})"},
      {"not an object", json::array({1, 2}),
       R"({"name":"","variant":"classic","skin":"","capes":[]})"},
  };
  for (const auto& c : cases) {
    service.set_profile(c.profile);
    EXPECT_EQ(as_text(skins::get_profile()), c.want) << c.what;
  }
}

// The inactive skin has a working picture address, so a fetch would succeed and show up in the
// list as a second request.
TEST_F(ProfileTest, FetchesNoPictureWithoutAnActiveSkin) {
  service.set_profile({{"skins", json::array({{{"state", "INACTIVE"},
                                               {"url", service.add_texture("a", skin_png())}}})}});
  ASSERT_TRUE(skins::get_profile());
  EXPECT_EQ(paths(), (std::vector<std::string>{"GET /minecraft/profile"}));
  auto sent = service.requests().front();
  EXPECT_EQ(sent.header("Authorization"), "Bearer " + service.token);
}

TEST_F(ProfileTest, PictureAddressGetsHttpsOnceAndNoToken) {
  std::string url = service.add_texture("a", skin_png()) + "?from=http://elsewhere";
  service.set_profile({{"skins", json::array({{{"state", "ACTIVE"}, {"url", url}}})}});
  auto got = skins::get_profile();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->skin, skins::png_data_url(skin_png()));
  // The profile is requested first and the picture after it, so the last request is the picture's.
  auto picture = service.requests().back();
  EXPECT_EQ(picture.path, "/texture/a");
  EXPECT_EQ(picture.query, "from=http://elsewhere");
  // The token is meant for the profile service alone; the picture request must go out without it.
  EXPECT_EQ(picture.header("Authorization"), "");
}

// Success depends on the status alone, so 200 with an unreadable body passes. 401 and 429 have
// fixed sentences that win over the service's text. Other failures show errorMessage if it is a
// string with something in it, else a sentence with the status. The 5000 letters are cut to
// kExcerptLineCharacters and an ellipsis, which is three bytes in UTF-8.
TEST(SkinCallErrorTest, JudgesTheStatusThenTheServicesText) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // "" for success
  } cases[] = {
      {200, "not json", ""},
      {204, "", ""},
      {401, R"({"errorMessage":"Bad token"})",
       "Minecraft didn't accept the sign-in. Sign out of the account and add it again."},
      {429, R"({"errorMessage":"Slow down"})",
       "Minecraft is limiting skin changes right now. Try again in a minute."},
      {400, R"({"errorMessage":"Cape not owned"})", "Cape not owned"},
      {400, R"({"errorMessage":")" + std::string(5000, 'x') + R"("})",
       std::string(kExcerptLineCharacters, 'x') + "\xE2\x80\xA6"},
      {400, R"({"errorMessage":""})", "Minecraft's skin service said no (error 400)."},
      {400, R"({"errorMessage":5})", "Minecraft's skin service said no (error 400)."},
      {500, "<html>", "Minecraft's skin service said no (error 500)."},
      {302, "", "Minecraft's skin service said no (error 302)."},
  };
  for (const auto& c : cases) {
    net::Response answer{{c.status, {}, std::nullopt}, c.body};
    auto got = skins::skin_call_error(answer);
    EXPECT_EQ(got ? "" : got.error().message, c.want) << c.status << " " << c.body;
  }
  // On success the parsed body is handed back, so a caller can read the answer without parsing it
  // again.
  auto value = skins::skin_call_error({{200, {}, std::nullopt}, R"({"a":1})"});
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"], 1);
}

TEST(SkinUploadBodyTest, IsTheMultipartLayoutByteForByte) {
  // The length is given because the bytes include a zero, where a plain C string would end. The
  // line break inside the data also shows that the picture is copied as it is.
  std::string png("\x89PNG\r\n\0bytes", 12);
  std::string want =
      "--corvane5\r\n"
      "Content-Disposition: form-data; name=\"variant\"\r\n\r\n"
      "slim\r\n"
      "--corvane5\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      png + "\r\n--corvane5--\r\n";
  EXPECT_EQ(skins::skin_upload_body("corvane5", "slim", png), want);
}

// Both accepted heights are tried, 64 and the older 32. The answer comes from reading the profile
// again after the upload, so its variant and picture are what the service now holds, not an echo
// of the arguments.
TEST_F(ProfileTest, UploadSendsThePictureAndAnswersTheNewProfile) {
  for (auto [height, variant] : {std::pair{64u, "slim"}, std::pair{32u, "classic"}}) {
    std::string png = png_picture(64, height, 9).substr(0, 64);  // the header is what counts
    auto got = skins::upload_skin({body_of(png), variant});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->variant, variant);
    EXPECT_EQ(got->skin, skins::png_data_url(png));  // the fake took it byte for byte
  }
  auto sent = service.requests();
  // One upload makes three requests: the POST, the profile read and the picture read. Indexes 0
  // and 1 below therefore belong to the first, slim upload.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].method + " " + sent[0].path, "POST /minecraft/profile/skins");
  // The boundary is "corvane" followed by the fixed clock's seconds.
  EXPECT_EQ(sent[0].header("Content-Type"), "multipart/form-data; boundary=corvane1700000000");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + service.token);
  EXPECT_EQ(sent[1].path, "/minecraft/profile");
}

// The cases sit on both sides of the header limit. A PNG's width and height end at byte 24, yet 24
// bytes are refused and 25 are enough, so one byte past the size must be there. The GIF case keeps
// the length and spoils only the signature.
TEST_F(ProfileTest, UploadChecksThePictureBeforeAnythingElse) {
  ASSERT_TRUE(auth::save_book({}));  // no account: the picture's fault still comes first
  std::string png = skin_png();
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      {png.substr(0, 24), "That isn't a PNG picture."},
      {"GIF89a" + png.substr(6), "That isn't a PNG picture."},
      {png_picture(64, 128), "That picture is 64 by 128. A skin is 64 by 64 pixels."},
      {png_picture(128, 64), "That picture is 128 by 64. A skin is 64 by 64 pixels."},
      {png.substr(0, 25), kNoAccount},  // header enough: the checks pass
  };
  for (const auto& c : cases) EXPECT_EQ(as_text(skins::upload_skin({body_of(c.bytes), "classic"})),
                                        "failure: " + c.want);
  // Neither a refused picture nor a missing account may cause any traffic.
  EXPECT_TRUE(service.requests().empty());
}

// Each change is one request followed by a fresh profile read, and the returned profile comes from
// that read. The steps build on each other, so their order matters: the skin is reset first, then
// a cape is put on, then taken off.
TEST_F(ProfileTest, ResetAndCapesChangeThenReadAgain) {
  service.set_profile(
      {{"name", "Steve"},
       {"skins", json::array({{{"id", "s"}, {"state", "ACTIVE"}, {"variant", "SLIM"},
                               {"url", service.add_texture("s", skin_png())}}})},
       {"capes", json::array({{{"id", "c1"}, {"state", "INACTIVE"}, {"alias", "One"}},
                              {{"id", "c2"}, {"state", "ACTIVE"}, {"alias", "Two"}}})}});
  auto reset = skins::reset_skin();
  ASSERT_TRUE(reset) << reset.error().message;
  EXPECT_EQ(reset->variant, "classic");
  EXPECT_EQ(reset->skin, "");

  // Putting on c1 also takes off c2, which was active at the start.
  auto worn = skins::set_cape("c1");
  ASSERT_TRUE(worn) << worn.error().message;
  EXPECT_EQ(to_compact(write_value(worn->capes)),
            R"([{"id":"c1","alias":"One","active":true},{"id":"c2","alias":"Two","active":false}])");
  // An empty id means no cape. It is sent as a DELETE without a body instead of a PUT with an
  // empty capeId.
  auto off = skins::set_cape("");
  ASSERT_TRUE(off) << off.error().message;
  for (const auto& cape : off->capes) EXPECT_FALSE(cape.active) << cape.id;

  // No texture request appears, because the reset leaves no active skin for the three reads to
  // fetch.
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "DELETE /minecraft/profile/skins/active", "GET /minecraft/profile",
                         "PUT /minecraft/profile/capes/active", "GET /minecraft/profile",
                         "DELETE /minecraft/profile/capes/active", "GET /minecraft/profile"}));
  auto put = service.requests()[2];
  EXPECT_EQ(put.body, R"({"capeId":"c1"})");
  EXPECT_EQ(put.header("Content-Type"), "application/json");
  EXPECT_EQ(service.requests()[4].body, "");
}

// Each refusal is set for one method and path, so the steps don't disturb each other. The empty
// errorMessage shows that the fallback sentence also holds for a reset.
TEST_F(ProfileTest, RefusalsOfTheServiceReachThePlayer) {
  service.set_profile({{"capes", json::array({{{"id", "c1"}}})}});
  EXPECT_EQ(as_text(skins::set_cape("not-mine")), "failure: That cape isn't yours.");
  service.refuse("POST /minecraft/profile/skins", {429, R"({"errorMessage":"Too many"})"});
  EXPECT_EQ(as_text(skins::upload_skin({body_of(skin_png()), "classic"})),
            "failure: Minecraft is limiting skin changes right now. Try again in a minute.");
  service.refuse("DELETE /minecraft/profile/skins/active", {400, R"({"errorMessage":""})"});
  EXPECT_EQ(as_text(skins::reset_skin()),
            "failure: Minecraft's skin service said no (error 400).");
  // A change the service took, then a failed read: the read's failure.
  service.refuse("GET /minecraft/profile", {503, ""});
  EXPECT_EQ(as_text(skins::set_cape("c1")),
            "failure: Minecraft's skin service said no (error 503).");
  // The cape started without a state, so ACTIVE proves that the change was made although the
  // player was shown a failure.
  EXPECT_TRUE(service.profile()["capes"][0]["state"] == "ACTIVE");
}

// Only the fake's token changes. The saved account still sends the old one, which the service now
// turns down.
TEST_F(ProfileTest, AWrongTokenIsTheSignInSentence) {
  service.token = "another-token";
  EXPECT_EQ(as_text(skins::get_profile()),
            "failure: Minecraft didn't accept the sign-in. Sign out of the account and add it again.");
}

// Saving an empty book replaces the account the fixture stored. The upload uses a valid picture,
// so the account is the only thing left to refuse.
TEST_F(ProfileTest, NoAccountMeansNoRequest) {
  ASSERT_TRUE(auth::save_book({}));
  EXPECT_EQ(as_text(skins::get_profile()), std::string("failure: ") + kNoAccount);
  EXPECT_EQ(as_text(skins::reset_skin()), std::string("failure: ") + kNoAccount);
  EXPECT_EQ(as_text(skins::set_cape("c1")), std::string("failure: ") + kNoAccount);
  EXPECT_EQ(as_text(skins::upload_skin({body_of(skin_png()), "slim"})),
            std::string("failure: ") + kNoAccount);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ProfileTest, UnreachableServiceWrapsOnlyForReadsAndUploads) {
  // The fake server picks a port and closes it at the end of the block, which leaves a port number
  // where nothing listens.
  std::uint16_t dead_port;
  {
    FakeServer gone;
    dead_port = gone.port();
  }
  // Replaces the fixture's route for this host, so the account is intact and only the connection
  // fails.
  net::set_route("api.minecraftservices.com", dead_port);
  for (auto got : {skins::get_profile(), skins::upload_skin({body_of(skin_png()), "slim"})}) {
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("Couldn't reach Minecraft (")) << got.error().message;
  }
  // Resets and cape changes pass the network error on without the "Couldn't reach Minecraft"
  // wording. The text must still say something, and it must not contain the token.
  for (auto got : {skins::reset_skin(), skins::set_cape("c1")}) {
    ASSERT_FALSE(got);
    EXPECT_FALSE(got.error().message.starts_with("Couldn't")) << got.error().message;
    EXPECT_FALSE(got.error().message.empty());
    EXPECT_EQ(got.error().message.find(service.token), std::string::npos);
  }
}

}  // namespace
}  // namespace cv::test
