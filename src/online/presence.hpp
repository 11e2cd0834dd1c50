#pragma once
// The friends presence and the in-game mod's service file on the Corvane
// service. Until the online features land these start nothing; callers start
// them and never wait for or look at an outcome.
#include <atomic>
#include <string>

namespace cv::online {

// True while the presence loop runs; set by exchange so only one loop starts.
extern std::atomic<bool> presence_loop_running;

// One presence update with text.
void send_presence(std::string text);
// Repeats the update every 120 seconds while games run and friends_presence
// is on; clears presence_loop_running when it ends.
void presence_loop(std::string text);
// Clears the player's presence (the last game ended).
void presence_request_task();

}  // namespace cv::online
