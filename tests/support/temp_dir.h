// A fresh folder under $TMPDIR for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace varnolt::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file (and its parent folders) relative to the folder; returns its full path.
  std::string write(const std::string& relative, const std::string& content = {}) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

// Runs `command` (argv[0] searched on PATH) and returns its exit status; stdout in `out`.
int run_command(const std::string& command, std::string* out = nullptr);

}  // namespace varnolt::testing
