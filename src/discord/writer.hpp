#pragma once
// Sending the activity to Discord. send_discord_activity hands an activity
// (null clears it) to a short-lived writer thread. Writers take the one
// connection lock, discord_pipe, for a whole update, blocking exchanges
// included, and take no other lock while holding it. The writer applies the
// latest activity handed over: an update that a newer one has overtaken is
// dropped, so a stale activity never replaces a newer one.
#include <cstdint>
#include <string>

#include "base/json_records.hpp"

namespace cv::discord {

// The Discord application id the handshake names; a build setting, empty by
// default, and then no update opens a connection. Tests swap it; the setter
// answers the id it replaces.
std::string discord_app_id();
std::string set_discord_app_id(std::string id);

// Starts a writer thread with activity (null: clear) and returns at once.
void send_discord_activity(json activity);

// Numbers every hand-over; the highest is the latest.
std::uint64_t take_update_ticket();

// The writer's body: unless a later ticket was taken or there is no
// application id, connects and shakes hands when no connection is open,
// sends SET_ACTIVITY and reads the reply, retrying once on a fresh connection. The connection is kept while an
// activity is shown and closed after a clear or a failed exchange. Nothing is
// reported.
void discord_ipc_update(std::uint64_t ticket, const json& activity);

}  // namespace cv::discord
