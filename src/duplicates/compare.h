// Internal to the duplicate finder: the byte comparison with caller-owned buffers, so the
// search reuses two 1 MiB buffers for every pair instead of allocating per comparison.
#pragma once

#include <memory>

#include "duplicates/duplicates.h"

namespace varnolt::duplicates {

inline constexpr size_t kCompareChunkBytes = size_t{1} << 20;
inline constexpr const char* kVerificationCancelled = "Duplicate verification was cancelled.";

struct CompareBuffers {
  std::unique_ptr<char[]> a{new char[kCompareChunkBytes]};
  std::unique_ptr<char[]> b{new char[kCompareChunkBytes]};
};

// `recorded_size`: the size the scan recorded for both files (0 when unknown), which lets
// the hashing open skip its look before opening (open_for_hashing).
std::optional<CompareResult> compare_files(const std::string& path_a, const std::string& path_b,
                                           const std::function<bool()>& cancelled, CompareBuffers& buffers,
                                           CompareFailure& failure, uint64_t recorded_size = 0);

}  // namespace varnolt::duplicates
