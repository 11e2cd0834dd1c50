#include "online/service_file.hpp"

#include "main/runtime.hpp"

namespace cv::online {

// The sign-in to the service is not built yet: the task has nothing to write.
void write_service_file(auth::Account account) {
  spawn_task([account = std::move(account)] { (void)account; });
}

}  // namespace cv::online
