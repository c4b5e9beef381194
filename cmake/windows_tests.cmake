# Test files the Windows build leaves out: they drive POSIX behaviour directly (fork, signals,
# setpriv, mounts, FIFOs, raw sockets, file modes, GTK/GIO) or test the posix platform layer
# itself. They run in the Linux build; the Windows build runs every other test file under
# Wine. Each line's reason is also in docs/decisions.md.
set(VARNOLT_POSIX_ONLY_TESTS
  platform/no_follow_test.cpp             # openat/O_NOFOLLOW descriptors of the posix layer
  platform/faults_test.cpp                # fault injection seam of the posix layer (errno values)
  app/binary_test.cpp                     # fork/exec of the Linux binary, signals, setpriv
  app/fatal_hook_test.cpp                 # fork and POSIX signals
  app/window_test.cpp                     # GTK window under Xvfb
  cleanup/clipboard_test.cpp              # GTK clipboard in a forked child
  cleanup/deletion_test.cpp               # private mounts, setpriv, GIO trash
  commands/path_gate_test.cpp             # the cleanup fixture (GIO trash sandbox, fork)
  commands/cleanup_commands_test.cpp      # the cleanup fixture, file modes
  commands/store_commands_test.cpp        # file modes and setpriv on the data folder
  commands/analysis_commands_test.cpp     # compares with `df` and mounts
  commands/duplicates_commands_test.cpp   # the tree helper sets times with utimes
  scanner/walker_test.cpp                 # mounts, FIFOs, sockets, rlimits, setpriv
  scanner/snapshot_test.cpp               # mounts, fork, signals
  analysis/drives_test.cpp                # /proc mounts and statvfs
  analysis/file_details_test.cpp          # file modes, owners, setpriv
  duplicates/hashing_test.cpp             # FIFOs, descriptors, file modes
  duplicates/report_store_test.cpp        # the tree helper sets times with utimes
  store/database_test.cpp                 # file modes and setpriv on the database file
  bridge/http_server_test.cpp             # raw POSIX sockets and poll
  commands/scan_commands_test.cpp         # fixtures join paths with "/" and expect them back as written
  commands/explain_commands_test.cpp      # fixtures are POSIX paths ("/home/ann/...")
)

# Single cases left out of a test program otherwise run under Wine (gtest names).
set(VARNOLT_POSIX_ONLY_CASES_scanner
  ScanJob.RootChecksAndSmallRules         # a directory symlink (Wine creates none) and "/" joins
)
set(VARNOLT_POSIX_ONLY_CASES_store
  PinsStore.PrivacyReportNamesTheRealDataFolderAndFile  # expects the database path joined with "/"
)
