// Windows side of mounts.h. The tables come from Linux's kernel and are empty on Windows
// (volumes_win32.cpp), but their texts still parse the same way, so code and tests written
// over them behave alike: mountinfo fields are split here without libmount.
#include "platform/mounts.h"
#include "platform/table_text.h"

#include <charconv>

namespace varnolt::platform {

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
// id, parent, major:minor, root, mount point, options, optional fields up to "-", then
// type, source and super options.
std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto f = detail::split_spaces(text.substr(pos, end - pos));
    pos = end + 1;
    if (f.size() < 10) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;
    const std::string_view dev = f[2];
    const size_t colon = dev.find(':');
    if (colon == std::string_view::npos) continue;
    MountEntry m;
    if (std::from_chars(dev.data(), dev.data() + colon, m.major).ec != std::errc() ||
        std::from_chars(dev.data() + colon + 1, dev.data() + dev.size(), m.minor).ec != std::errc()) {
      continue;
    }
    m.root = detail::unescape_octal(f[3]);
    m.mount_point = detail::unescape_octal(f[4]);
    m.mount_options = std::string(f[5]);
    m.fs_type = detail::unescape_octal(f[dash + 1]);
    m.source = detail::unescape_octal(f[dash + 2]);
    if (dash + 3 < f.size()) m.super_options = std::string(f[dash + 3]);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace varnolt::platform
