// A file written piece by piece that appears under its name only once it is complete: the
// pieces go to a temporary file beside it (`.<name>.<pid>.partial`), and commit() flushes it
// and renames it over the name. Dropped without commit(), the temporary file is removed, so a
// failed or cancelled write never leaves a partial file under the requested name.
// Threading: a StagedFile belongs to whoever holds it.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/fd.h"

namespace varnolt::platform {

class StagedFile {
 public:
  // Creates the temporary file beside `path` (mode 0666 less the umask; created exclusively,
  // never through a link). Errors: the system's for the folder (not found, access denied,
  // read-only or full file system as input-output).
  static Result<StagedFile> create(const std::string& path);
  // The process's standard output: write() goes straight to it, commit() only flushes.
  static StagedFile standard_output();

  StagedFile(StagedFile&& o) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();  // removes the temporary file unless committed

  // Writes every byte (short writes and interruptions retried); a full disk is an
  // input-output error naming the final path.
  Status write(std::string_view bytes);
  // Flushes the data to disk and renames the temporary file over the final path (replacing
  // a file of that name). On failure the temporary file is removed.
  Status commit();

  // Removes the temporary file now (what the destructor does without commit()).
  void abandon();

  const std::string& path() const { return path_; }

 private:
  StagedFile(Fd fd, std::string path, std::string temp_path, bool is_stdout)
      : fd_(std::move(fd)), path_(std::move(path)), temp_path_(std::move(temp_path)), is_stdout_(is_stdout) {}

  Fd fd_;
  std::string path_;       // the final name ("-" for standard output)
  std::string temp_path_;  // empty once committed or discarded
  bool is_stdout_ = false;
};

}  // namespace varnolt::platform
