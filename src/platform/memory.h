// Memory advice for large, short-lived buffers (a CSV export of a big scan): asking for
// transparent huge pages turns hundreds of thousands of first-touch page faults into a few
// hundred. Only advice: nothing fails, and on systems without huge pages nothing changes.
// Threading: safe from any thread.
#pragma once

#include <cstddef>

namespace varnolt::platform {

// Advises huge pages for the whole pages inside [data, data + bytes).
void advise_huge_pages(void* data, size_t bytes);

}  // namespace varnolt::platform
