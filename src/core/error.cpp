/*
 * Turns an Error into the text the user sees: a prefix chosen by its kind, then its sentence, with
 * only the path-too-long prefix depending on the path style.
 */
#include "core/error.h"

namespace varnolt {

// Each named kind has its own case; kDispatch returns the message bare, and kInputOutput puts the
// path first: path "/a" with "denied" gives "IO error at /a: denied".
std::string display_text(const Error& e, PathStyle style) {
  switch (e.kind) {
    case ErrorKind::kAccessDenied: return "Access denied: " + e.message;
    case ErrorKind::kNotFound: return "Not found: " + e.message;
    case ErrorKind::kPathTooLong:
      return (style == PathStyle::kWindows ? "The path is too long for the Windows API: "
                                           : "The path is too long: ") +
             e.message;
    case ErrorKind::kLinkLoop: return "Symlink loop detected at " + e.message;
    case ErrorKind::kNotPermitted: return "This operation is not permitted: " + e.message;
    case ErrorKind::kInvalidArgument: return "Invalid argument: " + e.message;
    case ErrorKind::kChangedSinceScan:
      return "The item changed since the scan, so it was skipped: " + e.message;
    case ErrorKind::kInputOutput: return "IO error at " + e.path + ": " + e.message;
    case ErrorKind::kDatabase: return "Database error: " + e.message;
    case ErrorKind::kInternal: return "Internal error: " + e.message;
    case ErrorKind::kDispatch: return e.message;
  }
  // Reached only for a kind value outside the named enumerators.
  return "Internal error: " + e.message;
}

}  // namespace varnolt
