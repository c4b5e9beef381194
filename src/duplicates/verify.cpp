// The byte-for-byte comparison shared by the search's last stage and verify_duplicates.
// Both files are read in lock step through full 1 MiB chunks; the first differing offset
// (or the end of the shorter file) decides. No lock is held while reading.
#include <cstring>

#include "duplicates/compare.h"
#include "duplicates/partial.h"
#include "platform/file_read.h"

namespace varnolt::duplicates {

namespace {

// Index of the first byte where the chunks differ, or `n` when the first n bytes agree.
size_t first_difference(const char* a, const char* b, size_t n) {
  constexpr size_t kStep = 4096;
  size_t i = 0;
  while (i < n) {
    size_t len = std::min(kStep, n - i);
    if (std::memcmp(a + i, b + i, len) != 0) {
      while (a[i] == b[i]) ++i;
      return i;
    }
    i += len;
  }
  return n;
}

}  // namespace

std::optional<CompareResult> compare_files(const std::string& path_a, const std::string& path_b,
                                           const std::function<bool()>& cancelled, CompareBuffers& buffers,
                                           CompareFailure& failure, uint64_t recorded_size) {
  auto a = open_for_hashing(path_a, recorded_size);
  if (!a.ok()) {
    failure = {std::move(a).error(), 0, false};
    return std::nullopt;
  }
  auto b = open_for_hashing(path_b, recorded_size);
  if (!b.ok()) {
    failure = {std::move(b).error(), 1, false};
    return std::nullopt;
  }
  a->advise_sequential();
  b->advise_sequential();
  uint64_t offset = 0;
  for (;;) {
    if (cancelled && cancelled()) {
      failure = {Error::internal(kVerificationCancelled), 0, true};
      return std::nullopt;
    }
    auto na = a->read_at(offset, buffers.a.get(), kCompareChunkBytes);
    if (!na.ok()) {
      failure = {std::move(na).error(), 0, false};
      return std::nullopt;
    }
    auto nb = b->read_at(offset, buffers.b.get(), kCompareChunkBytes);
    if (!nb.ok()) {
      failure = {std::move(nb).error(), 1, false};
      return std::nullopt;
    }
    size_t shorter = std::min(*na, *nb);
    size_t diff = first_difference(buffers.a.get(), buffers.b.get(), shorter);
    if (diff < shorter || *na != *nb) {
      uint64_t at = offset + diff;
      return CompareResult{false, at, at};
    }
    offset += *na;
    // A chunk short of the buffer means its file ended (read_at fills the buffer unless it
    // meets the end): both ended at the same length, so a further pair of reads would only
    // give two empty chunks.
    if (*na < kCompareChunkBytes) return CompareResult{true, offset, std::nullopt};
  }
}

std::optional<CompareResult> compare_files(const std::string& path_a, const std::string& path_b,
                                           const std::function<bool()>& cancelled, CompareFailure& failure) {
  CompareBuffers buffers;
  return compare_files(path_a, path_b, cancelled, buffers, failure);
}

Result<CompareResult> verify_pair(const std::string& path_a, const std::string& path_b) {
  try {
    CompareFailure failure;
    auto result = compare_files(path_a, path_b, {}, failure);
    if (!result) return std::move(failure.error);
    return *result;
  } catch (const std::exception& e) {
    return Error::internal(std::string("The byte-verification worker failed: ") + e.what());
  }
}

}  // namespace varnolt::duplicates
