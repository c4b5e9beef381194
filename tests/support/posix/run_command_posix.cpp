/*
 * Runs a shell command through popen for tests, returning its exit status and, when `out` is
 * given, its standard output.
 */
#include <sys/wait.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace varnolt::testing {

int run_command(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
    if (out) out->append(buf, n);
  }
  int status = ::pclose(pipe);
  // A command ended by a signal gives -1, the same as a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnolt::testing
