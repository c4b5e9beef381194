// Memory of this process: advice for large, short-lived buffers (a CSV export of a big scan:
// asking for transparent huge pages turns hundreds of thousands of first-touch page faults
// into a few hundred), and how much more memory the process can take before the system
// refuses an allocation or kills it (the scan's memory guard).
// Threading: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolt::platform {

// Advises huge pages for the whole pages inside [data, data + bytes).
void advise_huge_pages(void* data, size_t bytes);

// Gives the allocator's free pages back to the system (after a large scan's records were
// dropped, the heap keeps them otherwise). Costs a walk over the free lists; never fails.
void release_free_memory();

// Which limit leaves this process the least room.
enum class MemoryLimitKind : uint8_t {
  kNone,          // nothing could be read: the room is unknown (UINT64_MAX)
  kMachine,       // the memory the machine has available (Linux MemAvailable, Windows available physical memory)
  kControlGroup,  // a cgroup memory limit (v1 or v2), or a Windows job object limit
  kAddressSpace,  // RLIMIT_AS
  kDataSize,      // RLIMIT_DATA
};

struct MemoryBudget {
  // Bytes this process can still add, right now: the smallest room under every limit found,
  // each limit less what already counts against it. UINT64_MAX when no limit was readable.
  uint64_t room_bytes = UINT64_MAX;
  MemoryLimitKind limit = MemoryLimitKind::kNone;
  // What each thread started from now on takes from that room on top of the memory it
  // allocates: its stack and allocator reservations count against an address-space or data
  // limit in full, against physical memory only as far as they are touched (then 0).
  uint64_t per_thread_bytes = 0;
};

// The room left under the smallest of: this process's cgroup memory limits (its own cgroup
// and every ancestor in the mounted hierarchy; usage counted without reclaimable file pages),
// RLIMIT_AS and RLIMIT_DATA less the current mappings, and the machine's available memory
// (on Windows: available physical memory and the job object's process or job limit).
// Reads a few small kernel files; never fails.
MemoryBudget memory_budget();

}  // namespace varnolt::platform
