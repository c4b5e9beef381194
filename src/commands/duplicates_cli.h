// The command line `varnolt duplicates PATH [--min-bytes N] [--json]`.
#pragma once

namespace varnolt::commands {

// argv[0] is the program, argv[1] "duplicates". Scans PATH with the scan job (no server,
// no database), runs the duplicate search on the calling thread and prints the groups
// (largest reclaimable first, suggested original marked) and a summary, or with --json the
// report record. Returns the exit status: 0 complete or partial, 1 failed, 2 bad usage.
int run_duplicates_cli(int argc, char** argv);

}  // namespace varnolt::commands
