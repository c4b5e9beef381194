// The portable half of file_read.h.
#include "platform/file_read.h"

namespace varnolt::platform {

std::optional<int64_t> FileMeta::modified_at_ms() const {
  if (modified_ns < 0) return std::nullopt;
  return modified_ns / 1000000;
}

// 3. The opened descriptor or handle must still be the regular file examined before the open.
Result<ReadableFile> ReadableFile::checked(NativeFd fd, const std::string& path, const FileMeta& before) {
  ReadableFile file(fd, path);
  VARNOLT_ASSIGN(file.opened_meta_, file.meta());
  if (file.opened_meta_.type != FileMeta::Type::kRegular) return not_regular_refusal(file.opened_meta_);
  if (file.opened_meta_.device != before.device || file.opened_meta_.inode != before.inode) {
    return Error::io(path, "The file was replaced while it was being opened.");
  }
  return file;
}

}  // namespace varnolt::platform
