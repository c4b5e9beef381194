// The portable half of the no-follow layer: comparing an object read from disk with the
// item the scan saw (no_follow.h). Pure; any thread.
#include "platform/no_follow.h"

namespace varnolt::platform {

// Checks run in a fixed order: kind first, then device and inode only where the scan recorded a
// nonzero value, then size and time for files. Example: expected kRegular, inode 0, size 4096; now
// kRegular, size 4097 gives kOtherObject.
Sameness compare_to_expected(const EntryStat& now, const ExpectedItem& expected) {
  if (now.type != expected.type) return Sameness::kOtherKind;
  if (expected.device != 0 && now.device != expected.device) return Sameness::kOtherObject;
  if (expected.inode != 0 && now.inode != expected.inode) return Sameness::kOtherObject;
  // Folders stop here, so a size or time recorded for a folder is never compared.
  if (expected.type == EntryType::kDirectory) return Sameness::kSame;  // its contents change its time
  if (expected.size_bytes && now.size_bytes != *expected.size_bytes) return Sameness::kOtherObject;
  // When the scan recorded no time, any time on disk passes.
  if (expected.modified_at_ms && now.modified_at_ms != expected.modified_at_ms) return Sameness::kOtherObject;
  return Sameness::kSame;
}

// A link is refused before the comparison, even when the scan itself recorded a link, so deletion
// always reports the link case rather than a type change.
Status check_deletion_object(const EntryStat& now, const ExpectedItem& expected) {
  if (now.type == EntryType::kSymlink) {
    return Error::invalid("This item became a link or a mount point; deletion was refused.");
  }
  switch (compare_to_expected(now, expected)) {
    case Sameness::kSame:
      return {};
    case Sameness::kOtherKind:
      return Error::invalid("This item changed type immediately before deletion; it was refused.");
    case Sameness::kOtherObject:
      break;
  }
  return Error::invalid("This item changed immediately before deletion; it was refused.");
}

// Unlike deletion, a link goes through the comparison, so it counts as another kind unless the
// scan recorded a link.
Status check_rename_object(const EntryStat& now, const ExpectedItem& expected) {
  switch (compare_to_expected(now, expected)) {
    case Sameness::kSame:
      return {};
    case Sameness::kOtherKind:
      return Error::changed("Item changed type; rescan first.");
    case Sameness::kOtherObject:
      break;
  }
  return Error::changed("Item changed since the scan; rescan first.");
}

}  // namespace varnolt::platform
