#include "platform/trash.hpp"

#include <gio/gio.h>

#include <utility>

namespace cv::platform {

TrashFn& trash() {
  static TrashFn current = system_trash;
  return current;
}

TrashFn set_trash(TrashFn other) {
  std::swap(trash(), other);
  return other;
}

int system_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return 0;
  int code = -1;
  if (error != nullptr) {
    // GIO's generic failure is code 0, which must not read as success; it and
    // a cancelled move are reported as -1.
    bool cancelled = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED;
    if (!cancelled && error->code != 0) code = error->code;
    g_error_free(error);
  }
  return code;
}

}  // namespace cv::platform
