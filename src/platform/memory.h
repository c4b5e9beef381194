// Memory advice for large, short-lived buffers (a CSV export of a big scan): asking for
// transparent huge pages turns hundreds of thousands of first-touch page faults into a few
// hundred; large blocks go back to the system when released. Only advice: nothing fails,
// and on systems without these facilities nothing changes.
// Threading: safe from any thread.
#pragma once

#include <cstddef>

namespace varnolt::platform {

// Advises huge pages for the whole pages inside [data, data + bytes).
void advise_huge_pages(void* data, size_t bytes);

// From the first call on (process-wide, once), allocations of 1 MiB and more come straight
// from the system and go back to it when released, instead of staying in the allocator's
// heap: the large temporary arrays of a scan index's aggregation then leave the resident
// set as soon as they are released, and the peak stays that of the data alive at the time.
// Where the allocator already does so (Windows), nothing changes.
void release_large_blocks_promptly();

}  // namespace varnolt::platform
