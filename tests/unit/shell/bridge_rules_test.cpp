/*
 * Checks the decisions that stand between the page and the window: which commands may be called,
 * how request addresses become command names or asset paths, where a navigation goes, which menu
 * items stay, and which request headers are admitted. The functions are called directly with text
 * and small values, and most tests are tables of input and expected result, so a new rule is
 * usually one new row. The input is streamed into most failure messages, because the loops would
 * otherwise not show which row failed. Nothing but a constant call source is shared between the
 * tests.
 */
#include "shell/bridge_rules.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace cv::shell {
namespace {

// The label and local flag for which built-ins are granted; changing either one alone turns a
// grant into a refusal.
constexpr CallSource kOurPage{"main", true};

TEST(RouteCall, GrantedBuiltinsReachTheirOperation) {
  const std::pair<const char*, Builtin> granted[] = {
      {"shell:app|version", Builtin::AppVersion},
      {"shell:window|is_minimized", Builtin::IsMinimised},
      {"shell:window|minimize", Builtin::Minimise},
      {"shell:window|toggle_maximize", Builtin::ToggleMaximise},
      {"shell:window|close", Builtin::Close},
      {"shell:window|start_dragging", Builtin::StartDragging},
      {"shell:window|drag_toggle_maximize", Builtin::DragToggleMaximise},
  };
  for (const auto& [name, operation] : granted) {
    auto route = route_call(name, kOurPage);
    // Stops the test here on a refusal, since route is then empty and the next lines dereference
    // it.
    ASSERT_TRUE(route) << name;
    EXPECT_TRUE(route->builtin) << name;
    EXPECT_EQ(route->operation, operation) << name;
  }
}

TEST(RouteCall, OtherBuiltinsAreRefused) {
  // Grants go by exact name, so a trailing space or one capital letter is enough for a refusal.
  // The bare prefix "shell:" is refused as well, while "shell" without the colon passes further
  // down as an own command.
  const char* refused[] = {
      "shell:window|hide",          "shell:window|show",          "shell:window|set_size",
      "shell:window|set_position",  "shell:window|maximize",      "shell:window|set_decorations",
      "shell:updater|check",        "shell:updater|download",     "shell:updater|install",
      "shell:app|exit",             "shell:webview|create",       "shell:window|minimize ",
      "shell:Window|minimize",      "shell:window|Minimize",      "shell:",
  };
  for (const char* name : refused) EXPECT_FALSE(route_call(name, kOurPage)) << name;
  using namespace std::string_view_literals;
  // The sv literal keeps its length past the NUL, so all 23 characters arrive. Passed as a const
  // char* the name would end after "minimize" and match a granted one.
  EXPECT_FALSE(route_call("shell:window|minimize\0x"sv, kOurPage));
}

TEST(RouteCall, GrantsHoldOnlyForTheMainWindowOnLocalPages) {
  // Each name here is granted to kOurPage, so a refusal can only come from the source. The label
  // is compared with case: "Main" is not "main".
  EXPECT_FALSE(route_call("shell:window|minimize", CallSource{"other", true}));
  EXPECT_FALSE(route_call("shell:window|minimize", CallSource{"", true}));
  EXPECT_FALSE(route_call("shell:app|version", CallSource{"main", false}));
  EXPECT_FALSE(route_call("shell:window|close", CallSource{"Main", true}));
}

TEST(RouteCall, OwnCommandsPassWithoutACheck) {
  // Without the exact, lower-case "shell:" prefix a name counts as an own command and passes with
  // builtin false, even when it is empty or unknown. A route is therefore no proof that the
  // command exists.
  for (const char* name : {"get_settings", "launch_instance", "no_such_command", "", "shell",
                           "Shell:window|hide", "window|hide"}) {
    auto route = route_call(name, kOurPage);
    ASSERT_TRUE(route) << name;
    EXPECT_FALSE(route->builtin) << name;
  }
}

TEST(RouteCall, RefusalNamesTheOperation) {
  EXPECT_EQ(acl_refusal_text("shell:window|hide"), "Command shell:window|hide not allowed by ACL");
  // A long name from the page is quoted by its start only.
  EXPECT_EQ(acl_refusal_text("shell:" + std::string(100'000, 'x')),
            "Command shell:" + std::string(kExcerptLineCharacters - 6, 'x') + "\xE2\x80\xA6 not allowed by ACL");
}

TEST(CommandNameFromUri, DecodesOnlyOurChannel) {
  struct Case {
    const char* uri;
    // nullopt means the address is not on our channel; an empty string means that it is, but names
    // no command.
    std::optional<std::string> name;
  };
  // The host must be exactly localhost with a slash after it. The query and fragment are cut and
  // escapes decoded, so shell%3Awindow%7Cminimize gives "shell:window|minimize", while a malformed
  // escape such as %zz stays as written.
  const Case cases[] = {
      {"ipc://localhost/get_settings", "get_settings"},
      {"ipc://localhost/shell%3Awindow%7Cminimize", "shell:window|minimize"},
      {"ipc://localhost/get_settings?x=1", "get_settings"},
      {"ipc://localhost/get_settings#top", "get_settings"},
      {"ipc://localhost/", ""},
      {"ipc://localhost/%zz", "%zz"},
      {"ipc://localhost.evil.com/get_settings", std::nullopt},
      {"ipc://other/get_settings", std::nullopt},
      {"ipc://localhost", std::nullopt},
      {"cv://localhost/get_settings", std::nullopt},
      {"http://ipc.localhost/get_settings", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command_name_from_uri(c.uri), c.name) << c.uri;
}

TEST(AssetPathFromUri, MapsOurOriginToServedPaths) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // A missing path or a lone slash gives the start page passed as second argument. Otherwise the
  // path keeps its leading slash, loses query and fragment and is decoded. Letters, an @ part or a
  // port joined to the host make it another origin, which gives nullopt.
  const Case cases[] = {
      {"cv://localhost/index.html", "/index.html"},
      {"cv://localhost/", "/index.html"},
      {"cv://localhost", "/index.html"},
      {"cv://localhost/img/bg%20home.jpg?v=2#x", "/img/bg home.jpg"},
      {"cv://localhost/app.js", "/app.js"},
      {"cv://localhostx/app.js", std::nullopt},
      {"cv://localhost@evil/app.js", std::nullopt},
      {"cv://localhost:8080/app.js", std::nullopt},
      {"https://localhost/app.js", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_path_from_uri(c.uri, "index.html"), c.path) << c.uri;
}

TEST(AppOrigin, OnlyOurOwnIsTrusted) {
  EXPECT_TRUE(is_app_origin("cv://localhost"));
  // The origin is compared whole and with case, so even a trailing slash makes it a different one.
  for (const char* other : {"cv://localhost/", "cv://localhost:1", "cv://localhost.evil",
                            "CV://localhost", "http://127.0.0.1", "null", ""})
    EXPECT_FALSE(is_app_origin(other)) << other;
  EXPECT_TRUE(is_app_uri("cv://localhost/index.html"));
  // Starting with the same letters is not enough: the host has to end where ours does.
  EXPECT_FALSE(is_app_uri("cv://localhost.evil.com/index.html"));
  EXPECT_FALSE(is_app_uri("cv://evil/index.html"));
}

TEST(DecideNavigation, StaysHomeAndSendsLinksToTheBrowser) {
  struct Case {
    const char* uri;
    // True for a followed link; it decides whether an https address opens outside or is refused.
    bool followed;
    Navigation decision;
  };
  // Our own pages load whether followed or not. An https address, its scheme matched without case,
  // goes outside only when followed. Plain http is refused even then, as are the file, ipc,
  // javascript and data rows.
  const Case cases[] = {
      {"cv://localhost/index.html", false, Navigation::Load},
      {"cv://localhost/index.html#mods", true, Navigation::Load},
      {"https://modrinth.com/mod/sodium", true, Navigation::OpenOutside},
      {"HTTPS://modrinth.com/", true, Navigation::OpenOutside},
      {"https://modrinth.com/mod/sodium", false, Navigation::Refuse},
      {"http://example.com/", true, Navigation::Refuse},
      {"file:///etc/passwd", true, Navigation::Refuse},
      {"ipc://localhost/get_settings", true, Navigation::Refuse},
      {"cv://localhost.evil.com/", false, Navigation::Refuse},
      {"about:blank", false, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"data:text/html,hi", true, Navigation::Refuse},
      {"", false, Navigation::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, c.followed), c.decision) << c.uri << " " << c.followed;
}

TEST(KeptMenuItems, OnlyATextFieldKeepsItsEditingItems) {
  constexpr auto E = MenuItem::Edit, S = MenuItem::Separator, O = MenuItem::Other;
  struct Case {
    const char* what;
    bool in_text_field;
    std::vector<MenuItem> items;
    // Indexes into items as first given, in ascending order, not positions after removals.
    std::vector<std::size_t> kept;
  };
  // A separator stays only between two kept items, and a run of them shrinks to its first. In {S,
  // E, S, S, O, S, E, S} the edits at 1 and 6 stay; of the separators at 2, 3 and 5 only 2 stays,
  // and those at 0 and 7 have no kept item on one side.
  const Case cases[] = {
      // Back, Forward, Stop, Reload: the page's own menu anywhere else.
      {"the page", false, {O, O, O, O}, {}},
      {"an image", false, {O, S, O, O}, {}},
      {"selected text outside a field", false, {E}, {}},
      {"nothing at all", true, {}, {}},
      // Cut, Copy, Paste, Delete, -, Select All, -, Input Methods, Unicode.
      {"a text field", true, {E, E, E, E, S, E, S, E, E}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"a field with a link in it", true, {O, O, S, E, E, S, O}, {3, 4}},
      {"separators between kept items only", true, {S, E, S, S, O, S, E, S}, {1, 2, 6}},
      {"a field whose items are all others", true, {O, S, O}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kept_menu_items(c.in_text_field, c.items), c.kept) << c.what;
}

TEST(Preflight, AdmitsContentTypeAndXHeadersOnly) {
  struct Case {
    const char* asked;
    std::optional<std::string> admitted;
  };
  // An admitted list comes back exactly as asked, with its case and spacing. One refused name
  // refuses the whole list, so "content-type, cookie" gives nullopt and not "content-type". The
  // prefix "x-" needs something after it.
  const Case cases[] = {
      {"content-type", "content-type"},
      {"content-type, x-variant", "content-type, x-variant"},
      {"X-Pack,X-Name", "X-Pack,X-Name"},
      {"", ""},
      {"authorization", std::nullopt},
      {"content-type, cookie", std::nullopt},
      {"x-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted_request_headers(c.asked), c.admitted) << c.asked;
}

}  // namespace
}  // namespace cv::shell
