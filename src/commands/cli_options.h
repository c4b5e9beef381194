// The command lines' shared parsing rules, on CLI11: `--help` prints the usage on stdout
// and ends with 0; an unknown option, a stray argument or a bad value prints the reason and
// the usage on stderr and ends with 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt::commands {

inline constexpr int kUsageExit = 2;

// Parses argv[1..argc) with `app` (argv[0] is the program's name as shown in the usage).
// nullopt: go on with the parsed values; otherwise the exit status to end with, after the
// usage or the error has been printed.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv);

// The required PATH argument; an empty text fails parsing ("PATH: an empty path names no folder.").
CLI::Option* add_path_argument(CLI::App& app, std::string& path, const std::string& help);

// An option taking a whole decimal number from 0 to `max` (digits only: no sign, no hex,
// no exponent, nothing beyond 64 bits). Anything else fails parsing with
// "<name> needs a whole number." or, with a smaller max, "<name> needs a number from 0 to <max>.".
CLI::Option* add_whole_number(CLI::App& app, const std::string& name, uint64_t& target, const std::string& help,
                              uint64_t max = std::numeric_limits<uint64_t>::max());

// Makes the parsed PATH the scan root: a relative path is taken from the current folder,
// the result normalised and checked as a scan root (scanner::check_scan_root). nullopt: go
// on with `path`; otherwise the exit status (2: the current folder cannot be read, 1: the
// root is refused), after "varnolt <command>: <reason>" on stderr.
std::optional<int> prepare_root_argument(std::string& path, std::string_view command);

}  // namespace varnolt::commands
