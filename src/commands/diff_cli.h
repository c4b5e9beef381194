// The command line `varnolt diff A B [--top N] [--json]`.
#pragma once

namespace varnolt::commands {

// argv[0] is the program, argv[1] "diff". A and B are scan ids of the history (scans kept
// with their snapshots, as `varnolt scan --save` records them) or export files (an argument
// naming an existing file is one); A is the baseline. Prints the
// root's change, the folders that grew and shrank most and the largest new and removed items,
// or with --json the compare_scans record plus the root totals and those items. Returns the
// exit status: 0 compared, 1 a scan that cannot be read, 2 bad usage.
int run_diff_cli(int argc, char** argv);

}  // namespace varnolt::commands
