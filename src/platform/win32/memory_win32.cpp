// Windows side of memory.h. Huge pages have no advice form on Windows (large pages must be
// reserved up front with a privilege few accounts hold), so the advice is a no-op; free heap
// memory goes back through the C runtime's _heapmin. The memory budget is the available
// physical memory and commit, lowered by a job object's per-process or per-job commit limit
// when the process runs in one.
#include "platform/win32/native.h"

#include <malloc.h>
#include <psapi.h>

#include "platform/memory.h"

namespace varnolt::platform {

void advise_huge_pages(void*, size_t) {}

void release_free_memory() { ::_heapmin(); }

MemoryBudget memory_budget() {
  MemoryBudget b;
  auto consider = [&](uint64_t room, MemoryLimitKind kind) {
    if (room < b.room_bytes) {
      b.room_bytes = room;
      b.limit = kind;
    }
  };
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status)) {
    consider(status.ullAvailPhys, MemoryLimitKind::kMachine);
    // The commit charge left (physical memory plus page file) bounds every allocation too.
    consider(status.ullAvailPageFile, MemoryLimitKind::kMachine);
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
  if (::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
      PROCESS_MEMORY_COUNTERS_EX pmc{};
      pmc.cb = sizeof pmc;
      uint64_t used = 0;
      if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc)) {
        used = pmc.PrivateUsage;
      }
      const uint64_t limit = job.ProcessMemoryLimit;
      consider(limit > used ? limit - used : 0, MemoryLimitKind::kControlGroup);
    }
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
      // Only the job's peak is reported: counting it as still in use errs on the safe side.
      const uint64_t limit = job.JobMemoryLimit, used = job.PeakJobMemoryUsed;
      consider(limit > used ? limit - used : 0, MemoryLimitKind::kControlGroup);
    }
  }
  return b;
}

}  // namespace varnolt::platform
