// The parts of staged_file.h both systems share: moving a staged file and its end, which
// leaves standard output open and otherwise abandons what was not committed.
#include <utility>

#include "platform/staged_file.h"

namespace varnolt::platform {

StagedFile::StagedFile(StagedFile&& o) noexcept
    : fd_(std::move(o.fd_)), path_(std::move(o.path_)), temp_path_(std::move(o.temp_path_)), is_stdout_(o.is_stdout_) {
  o.temp_path_.clear();
}

StagedFile::~StagedFile() {
  if (is_stdout_) {
    (void)fd_.release();  // standard output stays open
    return;
  }
  abandon();
}

}  // namespace varnolt::platform
