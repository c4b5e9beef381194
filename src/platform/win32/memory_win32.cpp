// Windows has no advice form of huge pages: large pages must be reserved up front with a
// privilege few accounts hold. The advice is therefore a no-op here, as memory.h allows;
// so is the release of large blocks, which the Windows heap does by itself.
#include "platform/memory.h"

namespace varnolt::platform {

void advise_huge_pages(void*, size_t) {}

// The Windows heap serves blocks above its own threshold (512 KiB) from the system and
// returns them on release already.
void release_large_blocks_promptly() {}

}  // namespace varnolt::platform
