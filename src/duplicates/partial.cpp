// Stage 2 of the duplicate search for one file, and the reader pool that runs it ahead of
// the search thread. The pool only computes verdicts; the search thread applies them in
// visit order (partial.h), so a result computed early is used exactly as a late one.
#include "duplicates/partial.h"

#include <algorithm>
#include <chrono>

namespace varnolt::duplicates {

EntryKind entry_kind_of(const Error& e) {
  switch (e.kind) {
    case ErrorKind::kNotFound: return EntryKind::kNotFound;
    case ErrorKind::kAccessDenied: return EntryKind::kAccessDenied;
    default: return EntryKind::kIo;
  }
}

namespace {

PartialVerdict only(PartialVerdict::Kind kind) {
  PartialVerdict v;
  v.kind = kind;
  return v;
}

PartialVerdict dropped(const std::string& path, EntryKind kind, std::string message, uint64_t bytes) {
  PartialVerdict v;
  v.kind = PartialVerdict::Kind::kDropped;
  v.bytes_read = bytes;
  v.error = {path, kind, std::move(message)};
  return v;
}

PartialVerdict dropped(const std::string& path, const Error& e, uint64_t bytes) {
  return dropped(path, entry_kind_of(e), platform::failure_sentence(e, path), bytes);
}

}  // namespace

PartialVerdict PartialHasher::hash(const std::string& path, uint64_t size, const std::function<bool()>& stop,
                                   SeenInodes* seen) {
  auto file = platform::ReadableFile::open(path);
  if (!file.ok()) return dropped(path, file.error(), 0);
  const platform::FileMeta& before = file->opened_meta();
  // Only an inode with several links can be met twice.
  if (before.link_count > 1) {
    if (!seen) return only(PartialVerdict::Kind::kDeferred);
    if (!seen->insert({before.device, before.inode}).second) return only(PartialVerdict::Kind::kSkipped);
  }
  if (before.size_bytes != size) return dropped(path, EntryKind::kIo, kSizeChanged, 0);

  uint64_t read = 0;
  sha_.reset();
  // Reads exactly `length` bytes at `offset` into the buffer and hashes them; nullopt when
  // that worked, else the verdict to answer.
  auto span = [&](uint64_t offset, size_t length) -> std::optional<PartialVerdict> {
    if (stop && stop()) return only(PartialVerdict::Kind::kCancelled);
    auto n = file->read_at(offset, buf_.get(), length);
    if (!n.ok()) return dropped(path, n.error(), read);
    read += *n;
    if (*n < length) return dropped(path, EntryKind::kIo, kEndedEarly, read);
    sha_.update(buf_.get(), *n);
    return std::nullopt;
  };
  if (size >= kPartialThreshold) {
    if (auto v = span(0, kPartialChunkBytes)) return *v;
    if (auto v = span(size - kPartialChunkBytes, kPartialChunkBytes)) return *v;
  } else {
    for (uint64_t offset = 0; offset < size; offset += kPartialChunkBytes) {
      if (auto v = span(offset, static_cast<size_t>(std::min<uint64_t>(kPartialChunkBytes, size - offset)))) return *v;
    }
  }
  // Size and modification time after hashing must equal those before it.
  auto after = file->meta();
  if (!after.ok()) return dropped(path, after.error(), read);
  if (after->size_bytes != before.size_bytes || after->modified_ns != before.modified_ns) {
    return dropped(path, EntryKind::kIo, kChangedWhileHashing, read);
  }
  PartialVerdict v;
  v.digest = sha_.finish();
  v.bytes_read = read;
  return v;
}

size_t PartialReaders::thread_count(uint64_t files) {
  // Reads of small files are mostly system-call and hashing work, so a few readers per
  // core pay off when the cache is warm; with a cold disk the number of requests in flight
  // matters more, so even a two-core machine runs several. Capped so a huge search does
  // not flood a slow disk.
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  size_t n = std::clamp<size_t>(2 * cores, 4, 8);
  return static_cast<size_t>(std::min<uint64_t>(n, files));
}

PartialReaders::PartialReaders(const scanner::ScanIndex& index, const SizeGroups& groups, size_t threads,
                               size_t window)
    : index_(index), groups_(groups), slots_(std::max<size_t>(window, 1)) {
  readers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) readers_.emplace_back([this] { read_loop(); });
}

PartialReaders::~PartialReaders() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_cv_.notify_all();
  readers_.clear();  // joins
}

void PartialReaders::read_loop() {
  PartialHasher hasher;
  const std::function<bool()> stop = [this] { return stop_.load(std::memory_order_relaxed); };
  struct Claim {
    uint64_t size;
    uint32_t file;
  };
  std::vector<Claim> batch;
  std::vector<Result> done;
  std::unique_lock lock(mu_);
  for (;;) {
    // A batch of consecutive positions per claim keeps lock hand-overs and wake-ups (each
    // a system call) well below one per file.
    ++idle_;
    work_cv_.wait(lock, [&] { return stop_ || group_ >= groups_.size() || claimed_ < consumed_ + slots_.size(); });
    --idle_;
    if (stop_ || group_ >= groups_.size()) return;
    uint64_t first = claimed_;
    size_t room = static_cast<size_t>(consumed_ + slots_.size() - claimed_);
    batch.clear();
    while (batch.size() < std::min(room, kBatch) && group_ < groups_.size()) {
      const auto& [size, files] = groups_[group_];
      batch.push_back({size, files[member_]});
      if (++member_ == files.size()) {
        member_ = 0;
        ++group_;
      }
    }
    claimed_ += batch.size();
    lock.unlock();
    done.clear();
    for (const Claim& c : batch) {
      if (stop()) break;  // the rest is never consumed
      Result r{index_.file_path(c.file), {}};
      r.verdict = hasher.hash(r.path, c.size, stop, nullptr);
      done.push_back(std::move(r));
    }
    lock.lock();
    for (size_t i = 0; i < done.size(); ++i) {
      Slot& slot = slots_[(first + i) % slots_.size()];
      slot.result = std::move(done[i]);
      slot.ready = true;
    }
    if (consumer_waiting_ && consumed_ >= first && consumed_ < first + done.size()) ready_cv_.notify_one();
  }
}

std::optional<PartialReaders::Result> PartialReaders::next(const std::function<bool()>& cancelled) {
  std::unique_lock lock(mu_);
  Slot& slot = slots_[consumed_ % slots_.size()];
  while (!slot.ready) {
    consumer_waiting_ = true;
    auto status = ready_cv_.wait_for(lock, std::chrono::milliseconds(5));
    consumer_waiting_ = false;
    if (status == std::cv_status::timeout && cancelled) {
      lock.unlock();
      bool stop = cancelled();
      lock.lock();
      if (stop) {
        stop_ = true;
        work_cv_.notify_all();
        return std::nullopt;
      }
    }
  }
  Result r = std::move(slot.result);
  slot.ready = false;
  ++consumed_;
  // Wake idle readers only once a whole batch fits again.
  bool wake = idle_ > 0 && claimed_ + kBatch <= consumed_ + slots_.size();
  lock.unlock();
  if (wake) work_cv_.notify_all();
  return r;
}

}  // namespace varnolt::duplicates
