// Which path grammar a piece of pure logic applies: the Windows one (drive letters, "\",
// case-insensitive names) or the POSIX one ("/", case-sensitive). The build's native style
// is posix on Linux; the Windows rules stay testable as written.
#pragma once

namespace varnolt {

enum class PathStyle { kWindows, kPosix };

#if defined(_WIN32)
inline constexpr PathStyle kNativePathStyle = PathStyle::kWindows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::kPosix;
#endif

constexpr char separator(PathStyle s) { return s == PathStyle::kWindows ? '\\' : '/'; }

}  // namespace varnolt
