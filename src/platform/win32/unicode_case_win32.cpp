// The invariant locale's lower-casing maps UTF-16 code units one to one, so the whole Basic
// Multilingual Plane is mapped in one call into a table built on first use; code points
// beyond it (surrogate pairs) are mapped one at a time. The invariant table leaves out a few
// of Unicode's simple mappings (the dotted capital I, the title-case digraphs, capital sharp
// s and the letter-like symbols Ohm, Kelvin and Angstrom); they are added from kExtra so the
// folding matches the Unicode data the Linux build uses.
#include <windows.h>

#include <array>
#include <memory>

#include "platform/unicode_case.h"

namespace varnolt::platform {

namespace {

constexpr char32_t kBmpEnd = 0x10000;

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

using BmpTable = std::array<wchar_t, kBmpEnd>;

struct Mapping {
  char16_t from, to;
};
constexpr Mapping kExtra[] = {
    {0x0130, 0x0069}, {0x01C5, 0x01C6}, {0x01C8, 0x01C9}, {0x01CB, 0x01CC}, {0x01F2, 0x01F3},
    {0x03F4, 0x03B8}, {0x1E9E, 0x00DF}, {0x2126, 0x03C9}, {0x212A, 0x006B}, {0x212B, 0x00E5},
};

const BmpTable& bmp_lower() {
  static const std::unique_ptr<BmpTable> table = [] {
    auto in = std::make_unique<BmpTable>();
    auto out = std::make_unique<BmpTable>();
    // Surrogates and NUL stand in as spaces: the call sees only whole characters.
    for (char32_t cp = 0; cp < kBmpEnd; ++cp) {
      (*in)[cp] = static_cast<wchar_t>(is_surrogate(cp) || cp == 0 ? 0x20 : cp);
    }
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in->data(), static_cast<int>(kBmpEnd),
                                  out->data(), static_cast<int>(kBmpEnd), nullptr, nullptr, 0);
    for (char32_t cp = 0; cp < kBmpEnd; ++cp) {
      if (n != static_cast<int>(kBmpEnd) || is_surrogate(cp) || cp == 0) (*out)[cp] = static_cast<wchar_t>(cp);
    }
    for (const Mapping& m : kExtra) (*out)[m.from] = static_cast<wchar_t>(m.to);
    return out;
  }();
  return *table;
}

WORD char_type(char32_t cp) {
  wchar_t units[2];
  int len = 1;
  if (cp < kBmpEnd) {
    units[0] = static_cast<wchar_t>(cp);
  } else {
    const char32_t v = cp - kBmpEnd;
    units[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    len = 2;
  }
  WORD types[2] = {0, 0};
  if (!::GetStringTypeW(CT_CTYPE1, units, len, types)) return 0;
  return types[0];
}

}  // namespace

char32_t unicode_to_lower(char32_t cp) {
  if (cp < kBmpEnd) return is_surrogate(cp) ? cp : static_cast<char32_t>(bmp_lower()[cp]);
  if (cp > 0x10FFFF) return cp;
  const char32_t v = cp - kBmpEnd;
  wchar_t in[2] = {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
  wchar_t out[2] = {0, 0};
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, 2, out, 2, nullptr, nullptr, 0) != 2) return cp;
  if (out[0] < 0xD800 || out[0] > 0xDBFF || out[1] < 0xDC00 || out[1] > 0xDFFF) return cp;
  return kBmpEnd + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
}

bool unicode_is_cased(char32_t cp) {
  if (is_surrogate(cp) || cp > 0x10FFFF) return false;
  // Title-case letters (U+01C5 and kin) are neither upper nor lower here but do have a
  // lower-case mapping of their own.
  return (char_type(cp) & (C1_UPPER | C1_LOWER)) != 0 || unicode_to_lower(cp) != cp;
}

}  // namespace varnolt::platform
