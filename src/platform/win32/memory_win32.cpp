// Windows has no advice form of huge pages: large pages must be reserved up front with a
// privilege few accounts hold. The advice is therefore a no-op here, as memory.h allows.
#include "platform/memory.h"

namespace varnolt::platform {

void advise_huge_pages(void*, size_t) {}

}  // namespace varnolt::platform
