// The recorded identity of an item (identity.h). Fields an older record lacks (0) are not
// compared: a scan reopened from an older snapshot still checks kind, size and time.
#include "cleanup/identity.h"

namespace varnolt::cleanup {

platform::ExpectedItem expected_folder(const scanner::ScanIndex& index, uint32_t folder) {
  const scanner::FolderRecord& r = index.folder(folder);
  platform::ExpectedItem e;
  e.type = platform::EntryType::kDirectory;
  e.inode = r.inode;
  // A mount point inside the scan lies on its own device, which the scan did not keep.
  e.device = r.is_junction() ? 0 : index.device();
  return e;
}

platform::ExpectedItem expected_file(const scanner::ScanIndex& index, uint32_t file) {
  const scanner::FileRecord& r = index.file(file);
  platform::ExpectedItem e;
  e.type = r.is_symlink() ? platform::EntryType::kSymlink
           : r.is_other() ? platform::EntryType::kOther
                          : platform::EntryType::kRegular;
  e.device = index.device();
  e.inode = r.inode;
  e.size_bytes = r.size_bytes;
  e.modified_at_ms = r.modified_at();
  return e;
}

}  // namespace varnolt::cleanup
