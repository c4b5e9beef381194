/*
 * Reduces path and glob text to a lower-cased, style-specific match key, then turns a glob's key
 * into anchored regular-expression text whose byte length is its specificity. glob_expression runs
 * match_key on the glob first, so wildcards and literals are read after separator conversion and
 * prefix stripping. specificity_of measures such expression text.
 */
#include "signatures/match_key.h"

#include <algorithm>

#include "core/case_fold.h"

namespace varnolt::signatures {

namespace {

bool is_meta(char c) {
  static constexpr std::string_view kMeta = "#$&()*+-.?[\\]^{|}~";
  return kMeta.find(c) != std::string_view::npos;
}

}  // namespace

std::string match_key(std::string_view text, PathStyle style) {
  if (style == PathStyle::kPosix) {
    std::string key = lower_utf8_full(text);
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
  }
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '/', '\\');
  std::string key = lower_utf8_full(slashed);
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
  // The backslash must be doubled inside the expression, while the plain sep byte is what the loop
  // compares against.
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
