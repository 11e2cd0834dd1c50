#pragma once
// The service file the in-game client mod reads (".corvane/service.json"),
// written after a sign-in to the Corvane service with the playing account.
// Until the online features land the task it starts does nothing; the launch
// starts it and never waits for or looks at an outcome. Returns at once.
#include "auth/account.hpp"

namespace cv::online {

// Starts the sign-in and the write as a task of its own; failures stay inside it.
void write_service_file(auth::Account account);

}  // namespace cv::online
