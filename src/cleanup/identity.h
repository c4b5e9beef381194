// What the scan saw of an item, as the identity every disk action compares with the object
// it is about to act on (platform::ExpectedItem): deletion in both modes and rename now,
// and any later action on scanned items (duplicates, restore) through the same record.
// Threading: pure reads of an index the caller holds locked.
#pragma once

#include <cstdint>

#include "platform/no_follow.h"
#include "scanner/scan_index.h"

namespace varnolt::cleanup {

// A recorded folder: a directory, on the device and with the inode the scan recorded.
platform::ExpectedItem expected_folder(const scanner::ScanIndex& index, uint32_t folder);
// A recorded file: a regular file (or another kind the scan recorded: FIFO, socket,
// device), its device and inode when recorded, its size, and its modification time when
// the scan had one.
platform::ExpectedItem expected_file(const scanner::ScanIndex& index, uint32_t file);

}  // namespace varnolt::cleanup
