// The export writer: a depth-first walk over the index with an explicit stack (no recursion,
// so a deep tree costs memory linear in its depth), a fixed output buffer, and zstd's
// streaming encoder when the file asks for it. The format's rules: a folder is an array
// whose first element is its info object; `dev` appears only where it differs from the
// parent (here only on the root: a mount point inside the scan is not entered and is
// written as excluded "othfs"); zero sizes are left out as the format's writers do. `ino`
// belongs with `hlnkc`/`nlink` (readers use it only to count hard links once), and the walk
// keeps no link count (it counts a hard-linked file once), so none of the three is written.
#include "exchange/scan_export.h"

#include <zstd.h>

#include <charconv>
#include <memory>
#include <vector>

#include "platform/staged_file.h"

namespace varnolt::exchange {

namespace {

using scanner::FileRecord;
using scanner::ScanIndex;

constexpr size_t kBufferBytes = size_t{1} << 18;

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Buffers text and hands it on in large pieces, through zstd when asked. The first error
// sticks: later writes do nothing, and finish() answers it.
class Output {
 public:
  Output(ExportCompression compression, ExportSink& sink) : sink_(sink) {
    buffer_.reserve(kBufferBytes);
    if (compression == ExportCompression::kZstd) {
      zstd_.reset(ZSTD_createCCtx());
      if (!zstd_) {
        status_ = Error::internal("The zstd encoder could not be created.");
      } else {
        ZSTD_CCtx_setParameter(zstd_.get(), ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(zstd_.get(), ZSTD_c_checksumFlag, 1);
        packed_.resize(ZSTD_CStreamOutSize());
      }
    }
  }

  void put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kBufferBytes) flush(false);
  }
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kBufferBytes) flush(false);
  }
  void number(uint64_t v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  void number(int64_t v) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // A JSON string of raw bytes: quote, backslash and control bytes escaped, every other
  // byte (UTF-8 or not) as it is, which is how the format keeps names exact.
  void string(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    size_t plain = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7f) continue;
      put(bytes.substr(plain, i - plain));
      plain = i + 1;
      switch (c) {
        case '"':
          put("\\\"");
          break;
        case '\\':
          put("\\\\");
          break;
        case '\n':
          put("\\n");
          break;
        case '\r':
          put("\\r");
          break;
        case '\t':
          put("\\t");
          break;
        case '\b':
          put("\\b");
          break;
        case '\f':
          put("\\f");
          break;
        default: {
          const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          put(std::string_view(esc, 6));
        }
      }
    }
    put(bytes.substr(plain));
    put('"');
  }

  bool failed() const { return !status_.ok(); }

  Status finish() {
    flush(true);
    return status_;
  }

 private:
  struct FreeCCtx {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  };

  void flush(bool last) {
    if (!status_.ok()) {
      buffer_.clear();
      return;
    }
    if (!zstd_) {
      if (!buffer_.empty()) status_ = sink_.write(buffer_);
      buffer_.clear();
      return;
    }
    ZSTD_inBuffer in{buffer_.data(), buffer_.size(), 0};
    const ZSTD_EndDirective mode = last ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer out{packed_.data(), packed_.size(), 0};
      const size_t left = ZSTD_compressStream2(zstd_.get(), &out, &in, mode);
      if (ZSTD_isError(left)) {
        status_ = Error::internal(std::string("The zstd encoder failed: ") + ZSTD_getErrorName(left));
        break;
      }
      if (out.pos > 0) {
        status_ = sink_.write(std::string_view(packed_.data(), out.pos));
        if (!status_.ok()) break;
      }
      if (last ? left == 0 : in.pos == in.size) break;
    }
    buffer_.clear();
  }

  ExportSink& sink_;
  std::string buffer_;
  std::unique_ptr<ZSTD_CCtx, FreeCCtx> zstd_;
  std::vector<char> packed_;
  Status status_;
};

void write_file_info(Output& out, const ScanIndex& ix, uint32_t f) {
  const FileRecord r = ix.file(f);
  out.put(",\n{\"name\":");
  out.string(ix.file_name(f));
  if (r.size_bytes > 0) {
    out.put(",\"asize\":");
    out.number(r.size_bytes);
  }
  if (auto d = r.disk_size(); d && *d > 0) {
    out.put(",\"dsize\":");
    out.number(*d);
  }
  if (r.is_symlink() || r.is_other()) out.put(",\"notreg\":true");
  if (auto m = r.modified_at()) {
    out.put(",\"mtime\":");
    out.number(*m / 1000);  // the index keeps no time before 1970, so this floors
  }
  out.put('}');
}

// The info object of a folder, opening brace to closing brace.
void write_folder_info(Output& out, const ScanIndex& ix, uint32_t folder) {
  const scanner::FolderRecord& r = ix.folder(folder);
  out.put("{\"name\":");
  out.string(folder == 0 ? std::string_view(ix.root_path()) : ix.folder_name(folder));
  if (folder == 0 && ix.device() != 0) {
    out.put(",\"dev\":");
    out.number(ix.device());
  }
  if (r.is_junction()) out.put(",\"excluded\":\"othfs\"");
  if (r.access_denied()) out.put(",\"read_error\":true");
  if (auto m = r.modified_at()) {
    out.put(",\"mtime\":");
    out.number(*m / 1000);
  }
  out.put('}');
}

class StagedSink final : public ExportSink {
 public:
  explicit StagedSink(platform::StagedFile& file) : file_(file) {}
  Status write(std::string_view bytes) override { return file_.write(bytes); }

 private:
  platform::StagedFile& file_;
};

}  // namespace

Result<ExportCompression> compression_for(std::string_view file_name) {
  if (ends_with(file_name, ".zst")) return ExportCompression::kZstd;
  if (ends_with(file_name, ".gz")) {
    return Error::invalid(
        "Varnolt cannot write gzip files; name the export .zst for zstd, or write it to - and pipe it through gzip.");
  }
  return ExportCompression::kNone;
}

Status write_export(const ScanIndex& ix, const ExportHeader& header, ExportCompression compression, ExportSink& sink) {
  Output out(compression, sink);
  out.put("[1,2,{\"progname\":\"varnolt\",\"progver\":");
  out.string(header.program_version);
  out.put(",\"timestamp\":");
  out.number(header.timestamp_s);
  out.put("},\n");
  if (ix.folder_count() == 0) {
    // A scan without an index still names its root, as an empty folder that could not be read.
    out.put("[{\"name\":");
    out.string(ix.root_path());
    out.put(",\"read_error\":true}]]\n");
    return out.finish();
  }
  // Depth first with an explicit stack: each level is a folder whose array is open and the
  // position of the next child folder to visit.
  struct Level {
    uint32_t folder;
    size_t next_child;
  };
  std::vector<Level> stack;
  auto open_folder = [&](uint32_t folder) {
    const bool mount_point = ix.folder(folder).is_junction();
    if (!mount_point) out.put('[');
    write_folder_info(out, ix, folder);
    if (mount_point) return;  // not entered: a plain item, never an array
    for (uint32_t f : ix.child_files(folder)) {
      if (!ix.file_removed(f)) write_file_info(out, ix, f);
    }
    stack.push_back({folder, 0});
  };
  open_folder(0);
  while (!stack.empty() && !out.failed()) {
    Level& top = stack.back();
    auto children = ix.child_folders(top.folder);
    if (top.next_child == children.size()) {
      out.put(']');
      stack.pop_back();
      continue;
    }
    const uint32_t child = children[top.next_child++];
    if (ix.folder_removed(child)) continue;
    out.put(",\n");
    open_folder(child);  // may grow the stack: `top` is not used after this
  }
  out.put("]\n");
  return out.finish();
}

namespace {

// One sentence for every failure, naming the file; the kind stays the system's.
Error described(const std::string& file, const Error& e) {
  std::string reason;
  switch (e.kind) {
    case ErrorKind::kNotFound:
      reason = "its folder does not exist";
      break;
    case ErrorKind::kAccessDenied:
      reason = "permission denied";
      break;
    case ErrorKind::kInputOutput:
      reason = e.message;
      break;
    default:
      reason = display_text(e);
  }
  std::string sentence = "The export could not be written to " + file + " (" + reason + ")";
  sentence += file == "-" ? "." : "; no file was left under that name.";
  return Error{e.kind, sentence, e.kind == ErrorKind::kInputOutput ? file : std::string()};
}

}  // namespace

struct ExportFile::Impl {
  std::string file;
  ExportCompression compression;
  platform::StagedFile out;
};

ExportFile::ExportFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ExportFile::ExportFile(ExportFile&&) noexcept = default;
ExportFile::~ExportFile() = default;

bool ExportFile::is_standard_output() const { return impl_->file == "-"; }

Result<ExportFile> ExportFile::open(const std::string& file) {
  VARNOLT_ASSIGN(ExportCompression compression, compression_for(file));
  if (file == "-") {
    return ExportFile(std::make_unique<Impl>(Impl{file, compression, platform::StagedFile::standard_output()}));
  }
  auto staged = platform::StagedFile::create(file);
  if (!staged.ok()) return described(file, staged.error());
  return ExportFile(std::make_unique<Impl>(Impl{file, compression, std::move(*staged)}));
}

Status ExportFile::write(const ScanIndex& ix, const ExportHeader& header) {
  StagedSink sink(impl_->out);
  if (Status st = write_export(ix, header, impl_->compression, sink); !st.ok()) {
    impl_->out.abandon();  // the space it took is given back at once
    return described(impl_->file, st.error());
  }
  if (Status st = impl_->out.commit(); !st.ok()) return described(impl_->file, st.error());
  return {};
}

}  // namespace varnolt::exchange
