/*
 * Decides where the page may go. guard_navigation connects both handlers to a view:
 * on_decide_policy lets a navigation load, has it opened outside or drops it, as decide_navigation
 * rules, and on_create keeps the page from getting a second view.
 */
#include "shell/navigation.hpp"

#include "app/commands.hpp"
#include "shell/bridge_rules.hpp"

namespace cv::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;  // responses keep WebKit's own handling
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Both must hold: a script can set off a link click by itself, and that one comes without a user
  // gesture.
  bool followed = webkit_navigation_action_get_navigation_type(action) ==
                      WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                  webkit_navigation_action_is_user_gesture(action);
  switch (decide_navigation(uri ? uri : "", followed)) {
    case Navigation::Load:
      // A new window is not loaded even when its address is admitted; it falls through to the
      // ignore below.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      break;
    case Navigation::OpenOutside:
      // The browser's failure to start has nowhere to go from a click.
      (void)app::open_url(uri);
      break;
    case Navigation::Refuse: break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace cv::shell
