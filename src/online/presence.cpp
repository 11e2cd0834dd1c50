#include "online/presence.hpp"

namespace cv::online {

std::atomic<bool> presence_loop_running{false};

void send_presence(std::string) {}

// Nothing to repeat yet: the loop ends at once.
void presence_loop(std::string) { presence_loop_running = false; }

void presence_request_task() {}

}  // namespace cv::online
