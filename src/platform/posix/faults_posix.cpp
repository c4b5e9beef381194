/*
 * Keeps one error and one remaining pass count per fault point in global atomics. Tests arm a
 * point, and each seam asks injected_fault before making its system call.
 */
#include "platform/posix/faults.h"

#include <atomic>

namespace varnolt::platform::posix {

namespace {

struct Fault {
  std::atomic<int> err{0};
  std::atomic<int64_t> pass{0};
};
Fault g_faults[static_cast<size_t>(FaultPoint::kCount)];

}  // namespace

// err is cleared first, so a seam running at the same time never pairs the new error with the old
// pass count.
void inject_fault_for_testing(FaultPoint point, int err, uint32_t pass) {
  Fault& f = g_faults[static_cast<size_t>(point)];
  f.err.store(0);
  f.pass.store(pass);
  f.err.store(err);
}

void clear_faults_for_testing() {
  for (Fault& f : g_faults) f.err.store(0);
}

// Example: with pass 2, fetch_sub returns 2 and then 1, so two calls go through; every later call
// fails while the count keeps falling.
int injected_fault(FaultPoint point) {
  Fault& f = g_faults[static_cast<size_t>(point)];
  const int err = f.err.load(std::memory_order_relaxed);
  if (err == 0) return 0;
  // Each call takes one pass; the calls after the last pass fail.
  return f.pass.fetch_sub(1) > 0 ? 0 : err;
}

}  // namespace varnolt::platform::posix
