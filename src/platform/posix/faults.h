// Test seam: failures injected at the system-call boundary of the Linux platform layer, so
// tests see how every layer above reacts to what a real kernel or disk gives rarely: ENOSYS
// from a kernel without openat2, EIO in the middle of a listing, ENAMETOOLONG. Without an
// injected fault each seam costs one relaxed atomic load.
// Threading: safe from any thread; a fault counts calls from every thread together.
#pragma once

#include <cstdint>

namespace varnolt::platform::posix {

enum class FaultPoint : uint8_t {
  kOpenat2,   // the openat2 of the no-follow layer (no_follow.h)
  kGetdents,  // each batch a DirectoryReader reads (fs.h)
  kCount
};

// From now on, after `pass` more calls at `point` succeed, every call there fails with
// `err` until clear_faults_for_testing(); `err` 0 clears that point.
void inject_fault_for_testing(FaultPoint point, int err, uint32_t pass = 0);
void clear_faults_for_testing();

// For the platform code at the seam: the error number the call at `point` must fail with,
// or 0 to make the call (counting it against `pass`).
int injected_fault(FaultPoint point);

}  // namespace varnolt::platform::posix
