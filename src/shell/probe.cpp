/*
 * Drives the launcher's own page for a test and writes what it finds to a JSON file named by the
 * environment. Each step calls an async JavaScript function in a web view; its finish callback
 * files the answer in the shared Probe and starts what follows. The plain run goes from the loaded
 * page through an event sent by a worker thread to a page of another origin and the theme check,
 * and writes once, at the end. Given a pack, the run instead follows the page through the end and
 * restart of its web process, writing after every step.
 */
#include "shell/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <jsc/jsc.h>

#include "auth/sign_in.hpp"
#include "base/events.hpp"
#include "base/json_records.hpp"
#include "base/runtime.hpp"
#include "net/http.hpp"

namespace cv::shell {
namespace {

// Runs in our own page, as the page would call.
constexpr const char* kMainProbe = R"JS(
const out = {};
const bridge = window.__CORVANE__;
out.bridge = typeof bridge;
out.title = document.title;
try { out.settings = await bridge.invoke('get_settings', {}); } catch (e) { out.settings_error = String(e); }
try { out.version = await bridge.app.getVersion(); } catch (e) { out.version_error = String(e); }
try { out.minimised = await bridge.window.isMinimized(); } catch (e) { out.minimised_error = String(e); }
try { await bridge.invoke('shell:window|hide', {}); out.hide = 'admitted'; } catch (e) { out.hide = String(e); }
try { await bridge.invoke('no_such_command', {}); out.unknown = 'answered'; } catch (e) { out.unknown = String(e); }
try { await bridge.invoke('import_mrpack', {}); out.raw_from_json = 'answered'; } catch (e) { out.raw_from_json = String(e); }
try {
  await bridge.invoke('import_mrpack', new Uint8Array([80, 75, 5, 6]));
  out.raw_from_bytes = 'answered';
} catch (e) { out.raw_from_bytes = String(e); }
// The smoke test puts this screenshot in place; without it the answer is a 404.
const shot = 'cvshot://localhost/demo/shot%20one.png';
try {
  const answer = await fetch(shot);
  out.shot = answer.status + ' ' + answer.headers.get('Content-Type') + ' ' + (await answer.arrayBuffer()).byteLength;
} catch (e) { out.shot = String(e); }
try {
  const picture = new Image();
  picture.src = shot;
  await picture.decode();
  out.shot_picture = picture.naturalWidth + 'x' + picture.naturalHeight;
} catch (e) { out.shot_picture = String(e); }
window.__cvProbeEvents = [];
await bridge.event.listen('probe', (e) => window.__cvProbeEvents.push(e));
const inline = document.createElement('script');
inline.textContent = 'window.__cvInlineRan = true;';
document.head.appendChild(inline);
out.inline_script_ran = window.__cvInlineRan === true;
// Frames inside the page share its origin, but their calls must be refused:
// 403 is the bridge's refusal, 400 or 200 would mean a command ran.
for (const kind of ['blank', 'srcdoc']) {
  const frame = document.createElement('iframe');
  if (kind === 'srcdoc') frame.srcdoc = '<p>inside</p>';
  const loaded = new Promise((resolve) => {
    frame.addEventListener('load', resolve, { once: true });
    setTimeout(resolve, 2000);
  });
  document.body.appendChild(frame);
  await loaded;
  const inner = frame.contentWindow;
  const seen = [typeof inner.__CORVANE__];
  for (const [name, args] of [['save_settings', { settings: { memory_mb: 2048 } }], ['open_url', { url: 'file:///nowhere' }]]) {
    try {
      const answer = await inner.fetch('ipc://localhost/' + name, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
      });
      seen.push(name + ' ' + answer.status);
    } catch (e) { seen.push(name + ' refused'); }
  }
  out['frame_' + kind] = seen.join(', ');
  frame.remove();
}
// Once the page has started and its opening is gone, the account menu must
// be what lies under its "Add account" button, though the menu hangs over a view.
for (let i = 0; i < 200 && (document.documentElement.dataset.loaded !== 'true' || document.getElementById('opening')); i++)
  await new Promise((resolve) => setTimeout(resolve, 50));
const accountButton = document.getElementById('account-button');
accountButton.click();
const add = Array.from(document.querySelectorAll('#account-menu button')).find((b) => b.textContent === 'Add account');
if (add) {
  const box = add.getBoundingClientRect();
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  out.add_account_hit = add.contains(hit) ? 'the button' : String(hit && (hit.id || hit.tagName));
} else {
  out.add_account_hit = 'no button';
}
accountButton.click();
// The 3D preview drawn once in this web view's WebGL: a skin of four flat
// colours, and how many pixels of each reach the canvas.
try {
  await new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'preview3d.js';
    script.onload = resolve;
    script.onerror = () => reject(new Error('preview3d.js did not load'));
    document.head.appendChild(script);
  });
  const paint = document.createElement('canvas');
  paint.width = 64;
  paint.height = 64;
  const brush = paint.getContext('2d');
  const parts = { head: [255, 0, 0, 0, 0, 32, 16], body: [0, 255, 0, 16, 16, 24, 16], arms: [0, 0, 255, 40, 16, 16, 16],
    legs: [255, 255, 0, 0, 16, 16, 16], leftArm: [0, 0, 255, 32, 48, 16, 16], leftLeg: [255, 255, 0, 16, 48, 16, 16] };
  for (const [r, g, b, x, y, w, h] of Object.values(parts)) {
    brush.fillStyle = `rgb(${r}, ${g}, ${b})`;
    brush.fillRect(x, y, w, h);
  }
  const stage = document.createElement('div');
  stage.style.cssText = 'position: fixed; left: 0; top: 0; width: 300px; height: 400px; z-index: 99';
  document.body.appendChild(stage);
  const viewer = new window.Preview3D(stage, {});
  if (!viewer.ok) {
    out.preview3d = stage.textContent;
  } else {
    await viewer.setSkin(paint.toDataURL('image/png'), 'classic');
    viewer.draw();
    const copy = document.createElement('canvas');
    copy.width = viewer.canvas.width;
    copy.height = viewer.canvas.height;
    const reader = copy.getContext('2d');
    reader.drawImage(viewer.canvas, 0, 0);
    const data = reader.getImageData(0, 0, copy.width, copy.height).data;
    const seen = [];
    for (const name of ['head', 'body', 'arms', 'legs']) {
      const [r, g, b] = parts[name];
      let n = 0;
      for (let i = 0; i < data.length; i += 4)
        if (Math.abs(data[i] - r) < 8 && Math.abs(data[i + 1] - g) < 8 && Math.abs(data[i + 2] - b) < 8) n++;
      seen.push(name + ' ' + n);
    }
    out.preview3d = seen.join(', ');
  }
  stage.remove();
} catch (e) { out.preview3d = String(e); }
// Where the title bar's close button is, so the test can press it for real.
const close = document.querySelector('[title="Close"], [aria-label="Close"]');
if (close) {
  const box = close.getBoundingClientRect();
  out.close_at = Math.round(box.left + box.width / 2) + ',' + Math.round(box.top + box.height / 2);
}
return JSON.stringify(out);
)JS";

// Waits in our page for the event the shell sends from another thread.
constexpr const char* kEventProbe = R"JS(
for (let i = 0; i < 100 && window.__cvProbeEvents.length === 0; i++)
  await new Promise((resolve) => setTimeout(resolve, 50));
return JSON.stringify(window.__cvProbeEvents);
)JS";

// Runs in a page of another origin that shares our web context.
constexpr const char* kForeignProbe = R"JS(
try {
  const answer = await fetch('ipc://localhost/save_settings', {
    method: 'POST',
    body: JSON.stringify({ settings: { memory_mb: 2048 } }),
  });
  return 'answered ' + answer.status + ' ' + await answer.text();
} catch (e) {
  return 'refused: ' + String(e);
}
)JS";

// The page's end, in three scripts: the first starts the pack's install in
// the page and waits for its card to show the job, then opens the sign-in
// and waits for its code, and keeps a value in the tab's session storage;
// the test then ends the web process. The second runs in the page started
// again: through its bridge it asks a command and what holds each instance,
// and reads the cards, the sign-in's code and the kept value. The
// third waits until the test has let the install go and the job has gone.
constexpr const char* kRestartCommon = R"JS(
const bridge = window.__CORVANE__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
for (let i = 0; i < 1200 && document.documentElement.dataset.loaded !== 'true'; i++) await sleep(50);
const text = (selector) => { const found = document.querySelector(selector); return found ? found.textContent : null; };
const cards = () => Object.fromEntries([...document.querySelectorAll('#cards .card[data-id]')]
  .map((card) => [card.dataset.id, text(`.card[data-id="${card.dataset.id}"] .card-state`) || '']));
const busy = () => Object.values(cards()).some(Boolean);
const signin = () => (document.getElementById('signin').open ? text('#signin-code') : null);
const seen = () => ({ cards: cards(), status: text('#status-text'), hero: text('#hero-play'), signin: signin(),
  kept: sessionStorage.getItem('cv-probe-kept') });
)JS";

// The name pack is the argument passed in by on_restart_loaded. The import is not awaited, because
// the script must answer while the install is still under way. Each wait gives up after 1200
// rounds of 50 ms, about a minute, and the script then reports whatever the page shows.
constexpr const char* kRestartHold = R"JS(
const bytes = Uint8Array.from(atob(pack), (c) => c.charCodeAt(0));
bridge.invoke('import_mrpack', bytes).catch(() => {});
for (let i = 0; i < 1200 && !busy(); i++) await sleep(50);
// A sign-in waits too, and the tab's session storage holds a value.
document.getElementById('account-button').click();
const add = [...document.querySelectorAll('#account-menu button')].find((b) => b.textContent === 'Add account');
if (add) add.click();
for (let i = 0; i < 1200 && !signin(); i++) await sleep(50);
sessionStorage.setItem('cv-probe-kept', 'kept');
return JSON.stringify(seen());
)JS";

// A failed call leaves its error text under the key of the missing value, so the report is filled
// in either way. The page is read last, after both commands have been answered.
constexpr const char* kRestartAgain = R"JS(
const out = {};
try { out.memory_mb = (await bridge.invoke('get_settings', {})).memory_mb; } catch (e) { out.memory_mb = String(e); }
try { out.jobs = await bridge.invoke('list_jobs', {}); } catch (e) { out.jobs = String(e); }
return JSON.stringify({ ...out, ...seen() });
)JS";

// A card counts as busy while its state text is not empty. After 2400 rounds of 50 ms, about two
// minutes, the script answers anyway, and a job that is still there shows in the cards it returns.
constexpr const char* kRestartDone = R"JS(
for (let i = 0; i < 2400 && busy(); i++) await sleep(50);
return JSON.stringify(seen());
)JS";

// The state of one run, handed as a raw pointer to the signals and script callbacks, so it must
// outlive them all. It is an aggregate set up as {file, view}: file and main have to stay the
// first two fields, in this order.
struct Probe {
  std::string file;
  WebKitWebView* main = nullptr;
  // Sits in no window, so the reference taken in start_foreign is what keeps it alive.
  WebKitWebView* foreign = nullptr;
  ordered_json report = ordered_json::object();
  // Plain run only: set at the first finished load, so that a later load does not run the main
  // script again.
  bool started = false;
  std::string pack_base64;  // the page's end: the pack the first page installs
  int loads = 0;
  // Read when the answer arrives, not when the script starts, so a step must be answered before
  // the next one is begun.
  std::string step;  // the report's key of the script running
};

// Turns both outcomes into text: the script's value, or "script failed: " and the reason. A
// failure is thus filed like an answer and the chain of steps goes on. The value and its string
// belong to the caller and are released here.
std::string result_text(WebKitWebView* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (value == nullptr) {
    std::string text = std::string("script failed: ") + (error ? error->message : "?");
    g_clear_error(&error);
    return text;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  g_object_unref(value);
  return text;
}

void write_report(Probe& probe) {
  // Script answers and error messages can hold any text; replacing bad UTF-8 keeps dump from
  // throwing out of a GLib callback, through C frames.
  std::string text = probe.report.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  // Written whole under a temporary name, so the test never reads half a file.
  g_file_set_contents(probe.file.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
}

bool prefers_dark_theme() {
  // Has to be a gboolean: g_object_get writes an int-sized value through the pointer, more than a
  // C++ bool holds.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark == TRUE;
}

// The start leaves GTK's theme alone; GTK's own menus, dialogs and tooltips
// over the page come dark. A tooltip is asked the way GTK asks before showing
// one.
void report_dark_theme(Probe& probe) {
  // Read before the signal goes out, so the two keys differ if it is the tooltip query that turns
  // the setting on.
  probe.report["prefers_dark_theme_at_start"] = prefers_dark_theme();
  // The signal needs a tooltip object for its handlers to fill and a place for their answer.
  // Neither is used afterwards; only the effect on the setting counts.
  auto* tooltip = static_cast<GtkTooltip*>(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
  gboolean shown = FALSE;
  g_signal_emit_by_name(probe.main, "query-tooltip", 1, 1, FALSE, tooltip, &shown);
  g_object_unref(tooltip);
  probe.report["prefers_dark_theme"] = prefers_dark_theme();
}

// The last step of the plain run and the only one there that writes the file, so once the file
// appears the whole chain has been through.
void foreign_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  probe.report["foreign"] = result_text(WEBKIT_WEB_VIEW(view), result);
  report_dark_theme(probe);
  write_report(probe);
}

void on_foreign_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Disconnecting matches both the function and the data given at connect time. It keeps the
  // script to one run, whatever this view loads later.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_foreign_loaded), data);
  webkit_web_view_call_async_javascript_function(view, kForeignProbe, -1, nullptr, nullptr,
                                                 nullptr, nullptr, foreign_done, data);
}

void start_foreign(Probe& probe) {
  // Sharing the main view's context is the point of the check: what is set up on that context,
  // such as its URI schemes, is within reach of this page too. A new widget starts with a floating
  // reference, which ref_sink turns into one the probe owns.
  probe.foreign = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(probe.main), nullptr)));
  g_signal_connect(probe.foreign, "load-changed", G_CALLBACK(on_foreign_loaded), &probe);
  // The base URI only gives the page its origin, one that differs from ours; the HTML is supplied
  // here, so nothing is fetched from that address.
  webkit_web_view_load_html(probe.foreign, "<!doctype html><title>elsewhere</title>",
                            "http://127.0.0.1/");
}

// JSON answers are nested in the report as structure, while text that does not parse stays a
// string: {"n":1} becomes an object, "script failed: ?" a quoted string. Dumping and parsing again
// turns the strict parser's result into an ordered_json.
ordered_json json_or_text(const std::string& text) {
  auto parsed = parse_strict(text);
  return parsed ? ordered_json::parse(parsed->dump()) : ordered_json(text);
}

void events_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  // An array of the events the page's listener collected, empty if none came within 100 rounds of
  // 50 ms.
  probe.report["events"] = json_or_text(result_text(WEBKIT_WEB_VIEW(view), result));
  start_foreign(probe);
}

// The main script has registered its listener by the time it answers, so the event cannot come too
// early. Its text holds a closing script tag and a line separator, characters that can go wrong
// when JSON is pasted into script text.
void main_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  probe.report["main"] = json_or_text(result_text(WEBKIT_WEB_VIEW(view), result));
  // Sent from a worker thread, as the backend's jobs send theirs.
  start_thread([] { emit("probe", ordered_json{{"text", "a</script>\u2028b"}, {"n", 1}}); });
  // The waiting is done in the page and this call returns at once. The main loop must stay free,
  // since it is what delivers the worker's event.
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kEventProbe, -1, nullptr,
                                                 nullptr, nullptr, nullptr, events_done, data);
}

void on_main_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  if (event != WEBKIT_LOAD_FINISHED || probe.started) return;
  probe.started = true;
  // The URI may be null, and a JSON string cannot be made from a null pointer.
  probe.report["page"] = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
  // The text becomes the body of an async function, which is why the script can use await and
  // return at its top level. The null world name selects the page's own script world, where the
  // bridge object can be seen.
  webkit_web_view_call_async_javascript_function(view, kMainProbe, -1, nullptr, nullptr, nullptr,
                                                 nullptr, main_done, data);
}

// Declared ahead because the two functions need each other: this one names restart_step_done as
// its callback, and that one starts the last step.
void run_restart_step(Probe& probe, const char* key, const char* step, GVariant* arguments);

void restart_step_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  probe.report[probe.step] = json_or_text(result_text(WEBKIT_WEB_VIEW(view), result));
  // Written before the next step starts: "done" waits for the install to be let go, and the test
  // can read the earlier answers meanwhile.
  write_report(probe);
  // After "held" the chain pauses until the page loads again; "again" leads straight to "done",
  // and "done" ends it.
  if (probe.step == "again") run_restart_step(probe, "done", kRestartDone, nullptr);
}

void run_restart_step(Probe& probe, const char* key, const char* step, GVariant* arguments) {
  probe.step = key;
  // The shared helpers are pasted in front of each step. As every call is a function of its own,
  // "again" and "done" can declare the same constants in one page without a clash.
  std::string body = std::string(kRestartCommon) + step;
  webkit_web_view_call_async_javascript_function(probe.main, body.c_str(), -1, arguments, nullptr,
                                                 nullptr, nullptr, restart_step_done, &probe);
}

// The first load holds the install, the page started again checks it; later
// starts (the test ending the web process again) run nothing.
void on_restart_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& probe = *static_cast<Probe*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  // Counted and written before any script starts, so the number is right even if the page ends
  // during a step. A third load writes 3 and does nothing more.
  probe.report["loads"] = ++probe.loads;
  write_report(probe);
  if (probe.loads == 1) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The dictionary's key becomes a variable of that name inside the script.
    g_variant_dict_insert(&arguments, "pack", "s", probe.pack_base64.c_str());
    run_restart_step(probe, "held", kRestartHold, g_variant_dict_end(&arguments));
  } else if (probe.loads == 2) {
    run_restart_step(probe, "again", kRestartAgain, nullptr);
  }
}

// The fakes' routes and CA, as corvane-test-fakes prints them on its first line.
void route_to_fakes(const char* fakes) {
  // With exceptions turned off, malformed text gives a discarded value, and no routes are set.
  auto parsed = json::parse(fakes, nullptr, false);
  if (parsed.is_discarded()) return;
  for (const auto& route : parsed.value("routes", json::array())) {
    std::string text = route.get<std::string>();
    // Splits at the first equals sign and the last colon: "a=b:8443" routes "a" to port 8443, and
    // the "b" between them is dropped. An entry lacking either mark is skipped; what follows the
    // colon must start with a number, or stoi throws.
    auto equals = text.find('='), colon = text.rfind(':');
    if (equals == std::string::npos || colon == std::string::npos) continue;
    net::set_route(text.substr(0, equals),
                   static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))));
  }
  if (parsed.contains("ca_file")) net::set_test_ca_file(parsed["ca_file"].get<std::string>());
  // The sign-in fake knows only its own application id.
  if (parsed.contains("client_id")) auth::set_oauth_client_id(parsed["client_id"].get<std::string>());
}

}  // namespace

void mark_first_command() {
  static bool marked = false;
  if (marked) return;
  // Set before the environment is looked at, so only the first call can ever print a mark.
  marked = true;
  if (std::getenv("CV_BENCH_MARKS") == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The mark is in nanoseconds: 12 seconds and 500 ns print as 12000000500. The monotonic clock is
  // the same for all processes of the machine, so a reading taken elsewhere can be subtracted from
  // it.
  std::fprintf(stderr, "cv-mark first-command %lld\n",
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

// Has to be called before the page's first load finishes, since both runs start from that signal.
void start_probe_if_asked(ShellWindow& main) {
  const char* file = std::getenv("CV_SHELL_PROBE_FILE");
  if (file == nullptr || *file == '\0') return;
  // The page's console goes to the launcher's output, for the test's log.
  webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(main.view),
                                                              TRUE);
  auto* probe = new Probe{file, main.view};  // lives until the process ends
  if (const char* fakes = std::getenv("CV_SHELL_PROBE_FAKES")) route_to_fakes(fakes);
  // The variable being set is enough to choose the restart run; if its file cannot be read,
  // pack_base64 just stays empty.
  if (const char* pack = std::getenv("CV_SHELL_PROBE_PACK")) {
    gchar* bytes = nullptr;
    gsize size = 0;
    if (g_file_get_contents(pack, &bytes, &size, nullptr)) {
      // The pack travels to the script as a string argument, which cannot hold arbitrary bytes
      // such as NUL; the page decodes it with atob.
      gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
      probe->pack_base64 = encoded;
      g_free(encoded);
      g_free(bytes);
    }
    g_signal_connect(main.view, "load-changed", G_CALLBACK(on_restart_loaded), probe);
    // Leaves the plain run unconnected: both would react to the same load and write to the same
    // file.
    return;
  }
  g_signal_connect(main.view, "load-changed", G_CALLBACK(on_main_loaded), probe);
}

}  // namespace cv::shell
