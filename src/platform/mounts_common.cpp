// The portable half of mounts.h: the swap list's lines.
#include <charconv>

#include "platform/mounts.h"
#include "platform/table_text.h"

namespace varnolt::platform {

using detail::split_spaces;
using detail::unescape_octal;

std::vector<SwapFile> parse_swaps(std::string_view text) {
  std::vector<SwapFile> out;
  size_t pos = text.find('\n');  // the first line is the header
  while (pos != std::string_view::npos && pos < text.size()) {
    size_t end = text.find('\n', pos + 1);
    if (end == std::string_view::npos) end = text.size();
    const auto f = split_spaces(text.substr(pos + 1, end - pos - 1));
    pos = end;
    if (f.size() < 3 || f[1] != "file") continue;
    SwapFile s;
    s.path = unescape_octal(f[0]);
    uint64_t kib = 0;
    std::from_chars(f[2].data(), f[2].data() + f[2].size(), kib);
    s.size_bytes = kib * 1024;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace varnolt::platform
