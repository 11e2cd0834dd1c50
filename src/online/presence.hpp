#pragma once
// The friends presence on the Corvane service while games run. The session
// code starts these as background tasks at a game's start and at the last
// game's end; they return at once, and every outcome of their requests is
// dropped. The only shared state is presence_loop_running.
#include <atomic>
#include <functional>
#include <string>

namespace cv::online {

// True while a presence loop exists; the session sets it by exchange at a
// game's start, so one loop runs at most, and the loop clears it as it ends.
extern std::atomic<bool> presence_loop_running;

// The presence body's text of a game ("Fabric 1.21.11") goes out once:
// POST "/v1/presence" {"version": text}.
void send_presence(std::string text);

// Posts text, then again after each presence_wait while games_running()
// answers true and the friends_presence setting is on; at the first wake-up
// where either fails it clears presence_loop_running and ends, leaving the
// presence as it is.
void presence_loop(std::string text, std::function<bool()> games_running);

// Clears the player's presence: DELETE "/v1/presence" (the last game ended).
void presence_request_task();

// The wait between two posts: wake runs once 120 seconds have passed, on the
// async runtime's timer (no thread sleeps). Tests put in a stepped timer.
// Answers the previous one.
using PresenceWait = std::function<void(std::function<void()> wake)>;
PresenceWait set_presence_wait(PresenceWait wait);

}  // namespace cv::online
