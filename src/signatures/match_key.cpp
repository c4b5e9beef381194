#include "signatures/match_key.h"

#include <glib.h>

#include <algorithm>

namespace varnolt::signatures {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`; an invalid or truncated sequence yields U+FFFD and
// consumes one byte, so decoding always moves forward.
char32_t decode_one(std::string_view s, size_t& i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) { ++i; return c; }
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
  else { ++i; return kReplacement; }
  if (i + len > s.size()) { ++i; return kReplacement; }
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) { ++i; return kReplacement; }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kReplacement; }
  i += len;
  return cp;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_cased(char32_t cp) {
  return g_unichar_isupper(cp) || g_unichar_islower(cp) || g_unichar_istitle(cp);
}

bool is_meta(char c) {
  static constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";
  return kMeta.find(c) != std::string_view::npos;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t prev = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = decode_one(text, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    } else if (cp == 0x0130) {
      // Capital I with dot above lower-cases to "i" plus a combining dot above.
      out += 'i';
      encode(0x0307, out);
    } else if (cp == 0x03A3) {
      // Capital sigma ends a word as final sigma: after a cased letter, before none.
      size_t j = i;
      bool next_cased = j < text.size() && is_cased(decode_one(text, j));
      encode(is_cased(prev) && !next_cased ? 0x03C2 : 0x03C3, out);
    } else {
      encode(g_unichar_tolower(cp), out);
    }
    prev = cp;
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string match_key(std::string_view text, PathStyle style) {
  if (style == PathStyle::kPosix) {
    std::string key = unicode_lower(text);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
  }
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '/', '\\');
  std::string key = unicode_lower(slashed);
  if (key.starts_with("\\\\?\\unc\\")) {
    key = "\\\\" + key.substr(8);
  } else if (key.starts_with("\\\\?\\")) {
    key.erase(0, 4);
  }
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

Result<std::string> glob_expression(std::string_view glob, PathStyle style) {
  static constexpr std::string_view kRefused("[]{}\0", 5);
  if (glob.empty() || glob.find_first_of(kRefused) != std::string_view::npos) {
    return Error::internal("Unsupported or empty signature glob");
  }
  const std::string key = match_key(glob, style);
  const char sep = separator(style);
  const std::string sep_re = style == PathStyle::kWindows ? "\\\\" : "/";
  std::string out = "^";
  for (size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (c == '*' && i + 1 < key.size() && key[i + 1] == '*') {
      if (i + 2 < key.size() && key[i + 2] == sep) {
        out += "(?:.*" + sep_re + ")?";  // whole leading segments, possibly none
        i += 3;
      } else {
        out += ".*";
        i += 2;
      }
    } else if (c == '*') {
      out += "[^" + sep_re + "]*";
      ++i;
    } else if (c == '?') {
      out += "[^" + sep_re + "]";
      ++i;
    } else {
      if (is_meta(c)) out += '\\';
      out += c;
      ++i;
    }
  }
  out += '$';
  return out;
}

uint32_t specificity_of(std::string_view expression) {
  return static_cast<uint32_t>(std::min<size_t>(expression.size(), kMaxSpecificity));
}

}  // namespace varnolt::signatures
