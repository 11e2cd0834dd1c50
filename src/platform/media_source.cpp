/*
 * Finds the media players on the session bus, chooses one, reads its state and cover, and sends it
 * commands. The session text handed out by current_session is the player's bus name, and the other
 * calls use it as the address of their D-Bus messages. Replies are held in Variant, and the small
 * readers above the class turn them into plain values, giving an empty result for null or an
 * unexpected type. The connection in bus_ is the only state kept between calls.
 */
#include "platform/media_source.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regular_file.hpp"

namespace cv::platform {
namespace {

constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// A player that hangs must not hold the bridge for GDBus's default 25 s.
constexpr int kCallTimeoutMs = 2000;

// Owns one GVariant reference.
struct Variant {
  GVariant* value = nullptr;
  // Takes over the caller's reference without adding one, so it must be given a value the caller
  // owns. Null stands for a failed call or an absent key; text_of, artists_of, microseconds_of and
  // lookup accept it, so reads can be chained without checks between them.
  explicit Variant(GVariant* v = nullptr) : value(v) {}
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  // The source is left null, so only one of the two objects drops the reference.
  Variant(Variant&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  ~Variant() {
    if (value) g_variant_unref(value);
  }
  explicit operator bool() const { return value != nullptr; }
};

std::string text_of(GVariant* value) {
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return g_variant_get_string(value, nullptr);
  return {};
}

// Artists come as a list of names; a few players send one string.
std::string artists_of(GVariant* value) {
  if (!value) return {};
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return text_of(value);
  std::string out;
  gsize count = 0;
  const gchar** names = g_variant_get_strv(value, &count);
  for (gsize i = 0; i < count; ++i) {
    if (!out.empty()) out += ", ";
    out += names[i];
  }
  // The array is newly allocated but its strings belong to value, so only the array is freed, and
  // value must live through the loop.
  g_free(names);
  return out;
}

// Microseconds; players disagree on the integer type.
std::optional<std::int64_t> microseconds_of(GVariant* value) {
  if (!value) return std::nullopt;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
  // Values above G_MAXINT64 are held at that limit, as the plain cast would make them negative.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
    return static_cast<std::int64_t>(std::min<guint64>(g_variant_get_uint64(value), G_MAXINT64));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
    return static_cast<std::int64_t>(g_variant_get_double(value));
  return std::nullopt;
}

// g_variant_lookup_value needs a dictionary, hence the type check first. It also unwraps the
// variant around each entry, so callers get the string or number itself.
Variant lookup(GVariant* dictionary, const char* key) {
  if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return Variant();
  return Variant(g_variant_lookup_value(dictionary, key, nullptr));
}

// "org.mpris.MediaPlayer2.firefox.instance_1_42" is "firefox".
std::string app_id_of(const std::string& session) {
  // The min keeps substr from throwing on a name shorter than the prefix. With no further dot,
  // find gives npos and the whole rest is kept: "org.mpris.MediaPlayer2.spotify" is "spotify".
  std::string rest = session.substr(std::min(session.size(), kPlayerPrefix.size()));
  return rest.substr(0, rest.find('.'));
}

// Each public method calls connected first, because call uses bus_ without checking it.
class MprisSource final : public MediaSource {
 public:
  ~MprisSource() override {
    if (bus_) g_object_unref(bus_);
  }

  std::optional<std::string> current_session() override {
    if (!connected()) return std::nullopt;
    Variant listed(call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "ListNames", nullptr));
    if (!listed) return std::nullopt;
    std::vector<std::string> players;
    GVariantIter* names = nullptr;
    // "as" allocates an iterator that has to be freed, while "&s" lends a string owned by listed,
    // so each name is copied into players before listed goes.
    g_variant_get(listed.value, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
      if (std::string_view(name).starts_with(kPlayerPrefix)) players.emplace_back(name);
    g_variant_iter_free(names);
    if (players.empty()) return std::nullopt;
    // The bus promises no order of names; sorting keeps the choice the same from one call to the
    // next.
    std::sort(players.begin(), players.end());
    std::optional<std::string> paused;
    for (const auto& player : players) {
      // One round trip per player, ending at the first that plays. A player that fails to answer
      // gives empty text and counts as neither playing nor paused.
      std::string status = text_of(property(player, "PlaybackStatus").value);
      if (status == "Playing") return player;
      if (status == "Paused" && !paused) paused = player;
    }
    // With A stopped and B paused the answer is B; with both stopped it is A.
    return paused ? paused : players.front();
  }

  void act(const std::string& session, MediaAction action) override {
    if (!connected()) return;
    const char* method = action == MediaAction::toggle ? "PlayPause"
                         : action == MediaAction::next ? "Next"
                                                       : "Previous";
    // The reply is held only to be released; null after a failure needs no handling.
    Variant done(call(session.c_str(), kPlayerPath, kPlayerInterface, method, nullptr));
  }

  std::optional<MediaState> read(const std::string& session) override {
    if (!connected()) return std::nullopt;
    Variant all(call(session.c_str(), kPlayerPath, kProperties, "GetAll",
                     g_variant_new("(s)", kPlayerInterface)));
    if (!all) return std::nullopt;
    // The reply is a tuple holding one dictionary, which is child 0.
    Variant properties(g_variant_get_child_value(all.value, 0));
    Variant metadata = lookup(properties.value, "Metadata");
    MediaState state;
    state.app_id = app_id_of(session);
    state.title = text_of(lookup(metadata.value, "xesam:title").value);
    state.artist = artists_of(lookup(metadata.value, "xesam:artist").value);
    state.album = text_of(lookup(metadata.value, "xesam:album").value);
    state.playing = text_of(lookup(properties.value, "PlaybackStatus").value) == "Playing";
    auto position = microseconds_of(lookup(properties.value, "Position").value);
    // A player may leave Position out of GetAll, so it is then asked for by itself.
    if (!position) position = microseconds_of(property(session, "Position").value);
    auto length = microseconds_of(lookup(metadata.value, "mpris:length").value);
    // One known value is enough, the other becoming 0. Microseconds are cut to milliseconds,
    // 1500999 giving 1500, and updated_ms stays empty because the position was read just now.
    if (position || length)
      state.timeline = MediaTimeline{position.value_or(0) / 1000, length.value_or(0) / 1000, {}};
    return state;
  }

  std::optional<std::string> cover(const std::string& session, std::size_t limit) override {
    if (!connected()) return std::nullopt;
    // Metadata is asked for anew, so the cover is that of the track at this moment, which may have
    // changed since read.
    Variant metadata = property(session, "Metadata");
    std::string art = text_of(lookup(metadata.value, "mpris:artUrl").value);
    // Only local files: an address the player names is not fetched from the network.
    if (!art.starts_with("file://")) return std::nullopt;
    gchar* path = g_filename_from_uri(art.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    // The player names any path: a FIFO there must not hang the now-playing update.
    auto bytes = read_regular_file_start(path, limit);
    g_free(path);
    return bytes;
  }

 private:
  // The connection is made once and kept; a failed or closed one is tried
  // again on the next call.
  bool connected() {
    if (bus_ && g_dbus_connection_is_closed(bus_)) {
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (bus_) return true;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address) return false;
    // Opened by address, the connection has exit-on-close off, unlike the one from g_bus_get_sync,
    // so its closing does not end the process and the check above can replace it. The message-bus
    // flag makes GDBus send the Hello that the bus requires before other calls.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus_ != nullptr;
  }

  // The caller owns the returned reference; null means an error or a time-out. A floating
  // parameters value is consumed here. Without auto-start, asking a player that has quit does not
  // launch it again.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* parameters) {
    return g_dbus_connection_call_sync(bus_, name, path, interface, method, parameters, nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                       nullptr);
  }

  // One property of the player interface, unwrapped.
  Variant property(const std::string& session, const char* name) {
    Variant reply(call(session.c_str(), kPlayerPath, kProperties, "Get",
                       g_variant_new("(ss)", kPlayerInterface, name)));
    if (!reply) return Variant();
    // The reply has the form "(v)": child 0 is the variant box, and g_variant_get_variant opens
    // it.
    Variant boxed(g_variant_get_child_value(reply.value, 0));
    return Variant(g_variant_get_variant(boxed.value));
  }

  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<MediaSource> mpris_media_source() { return std::make_unique<MprisSource>(); }

}  // namespace cv::platform
