// madvise(MADV_HUGEPAGE) on the page-aligned middle of a buffer, and glibc's threshold for
// serving large allocations from the system; errors are ignored on purpose (the advice is
// an optimisation, the program works the same without it).
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <mutex>

#include "platform/memory.h"

namespace varnolt::platform {

void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void release_large_blocks_promptly() {
#if defined(__GLIBC__)
  // glibc raises its threshold for serving allocations from the system each time such a
  // block is released, up to 32 MiB, after which released arrays stay in its heap. A fixed
  // threshold keeps every large block going back.
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

}  // namespace varnolt::platform
