#pragma once
// Carries the backend's events to the page of the window "main": installs the
// event sink; each event becomes a script evaluated on the main loop, in the
// order the events were sent from whichever thread.
// The sink may be called from any thread and never blocks.
namespace cv::shell {

void install_page_events();

}  // namespace cv::shell
