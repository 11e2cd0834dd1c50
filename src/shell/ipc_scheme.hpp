#pragma once
// The page's command channel: "ipc://localhost/<name>" requests made by fetch.
// Only our own window's page on our own origin, from its main frame (the call
// carries the key only that frame's bridge holds), is answered; built-in window
// operations are admitted by the grants of bridge_rules, every other name goes
// to dispatch_command. Requests arrive on the main thread; answers may come
// from any thread and are finished on the main loop.
#include <string>

#include <webkit2/webkit2.h>

#include "shell/config.hpp"

namespace cv::shell {

// Registers the "ipc" scheme on the context. The configuration must outlive it.
void register_ipc_scheme(WebKitWebContext* context, const LauncherConfig& config);

// The bridge script for the window's page, holding the key the scheme asks
// of every call; one key for the life of the process.
std::string window_bridge_script();

}  // namespace cv::shell
