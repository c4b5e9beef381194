// Unicode case data for core/case_fold: the simple lower-case mapping of one code point and
// whether a code point is cased. Backed by the system's Unicode tables (GLib on Linux, the
// invariant locale on Windows). Pure: no state beyond read-only tables; safe from any thread.
// This library sits below core and depends on nothing of the program.
#pragma once

namespace varnolt::platform {

// The simple (one code point to one code point) lower-case mapping; `cp` itself when it has
// none. Surrogates and values above U+10FFFF map to themselves.
char32_t unicode_to_lower(char32_t cp);

// True for upper-case, lower-case and title-case letters (the cased letters of the final-sigma
// rule).
bool unicode_is_cased(char32_t cp);

}  // namespace varnolt::platform
