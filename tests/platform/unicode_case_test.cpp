// The Unicode case data behind core/case_fold: the same simple mappings on every platform,
// including the ones a system's file-name casing may leave out, and code points outside the
// Basic Multilingual Plane.
#include <gtest/gtest.h>

#include "platform/unicode_case.h"

namespace varnolt::platform {
namespace {

TEST(UnicodeCase, SimpleLowerCaseMappings) {
  struct Case {
    char32_t in, out;
  };
  const Case cases[] = {
      {U'A', U'a'},          // ASCII
      {U'a', U'a'},          // lower case already
      {U'1', U'1'},          // not a letter
      {0x00C9, 0x00E9},      // É
      {0x03A3, 0x03C3},      // capital sigma: the simple mapping, never final sigma
      {0x0416, 0x0436},      // Cyrillic Zhe
      {0x0130, 0x0069},      // capital I with dot above
      {0x01C5, 0x01C6},      // title-case dz with caron
      {0x1E9E, 0x00DF},      // capital sharp s
      {0x2126, 0x03C9},      // Ohm sign
      {0x212A, 0x006B},      // Kelvin sign
      {0x212B, 0x00E5},      // Angstrom sign
      {0xFF21, 0xFF41},      // fullwidth A
      {0x10400, 0x10428},    // Deseret long I, beyond the BMP
      {0x1E900, 0x1E922},    // Adlam capital Alif
      {0x00DF, 0x00DF},      // sharp s is lower case already
      {0x65E5, 0x65E5},      // 日
      {0xD800, 0xD800},      // a lone surrogate stays
      {0x110000, 0x110000},  // beyond Unicode stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.in));
    EXPECT_EQ(static_cast<unsigned>(unicode_to_lower(c.in)), static_cast<unsigned>(c.out));
  }
}

TEST(UnicodeCase, CasedLettersForTheFinalSigmaRule) {
  for (char32_t cp : {U'A', U'z', char32_t{0x03A3}, char32_t{0x03C2}, char32_t{0x01C5}, char32_t{0x10400}}) {
    EXPECT_TRUE(unicode_is_cased(cp)) << static_cast<unsigned>(cp);
  }
  for (char32_t cp : {U'1', U' ', char32_t{0x65E5}, char32_t{0x0301}, char32_t{0xD800}, char32_t{0x110000}}) {
    EXPECT_FALSE(unicode_is_cased(cp)) << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace varnolt::platform
