// Whether an item can go to a Trash, asked of GIO's local file backend (trash.h): GIO knows
// which mounts have no Trash (system-internal file systems such as tmpfs). The move itself
// is done on the held parent (trash_posix.cpp).
#include <gio/gio.h>

#include <string>

#include "platform/platform.h"
#include "platform/trash.h"

namespace varnolt::platform {

namespace {

// GIO's "file not found" and "permission denied" map onto our kinds; everything else keeps
// GIO's own message.
Error error_from_gerror(const GError* e, const std::string& path) {
  if (e->domain == G_IO_ERROR) {
    if (e->code == G_IO_ERROR_NOT_FOUND) return Error::not_found(path);
    if (e->code == G_IO_ERROR_PERMISSION_DENIED) return Error::access_denied(path);
  }
  return Error::io(path, e->message);
}

}  // namespace

Result<bool> can_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH,
                                      G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &err);
  g_object_unref(file);
  if (!info) {
    Error e = error_from_gerror(err, path);
    g_error_free(err);
    return e;
  }
  bool can = g_file_info_get_attribute_boolean(info, G_FILE_ATTRIBUTE_ACCESS_CAN_TRASH);
  g_object_unref(info);
  return can;
}

}  // namespace varnolt::platform
