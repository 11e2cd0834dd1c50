#include "platform/trash.hpp"

#include <gio/gio.h>

#include <utility>

#include "base/replaceable.hpp"
#include "platform/texts.hpp"

namespace cv::platform {

namespace {

// The pattern with its "{}" replaced by the value: built from the two sides.
std::string fill(std::string_view pattern, std::string_view value) {
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) return std::string(pattern);
  std::string out(pattern.substr(0, at));
  out.append(value).append(pattern.substr(at + 2));
  return out;
}

Replaceable<TrashFn>& trash_slot() {
  static Replaceable<TrashFn> slot(system_trash);
  return slot;
}

}  // namespace

TrashFn trash() { return trash_slot().get(); }

TrashFn set_trash(TrashFn other) { return trash_slot().replace(std::move(other)); }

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

Result<> move_to_recycle_bin(const std::filesystem::path& path) {
  int code = trash()(path);
  if (code == 0) return {};
  return fail(fill(texts::kTrashRefused, std::to_string(code)));
}

}  // namespace cv::platform
