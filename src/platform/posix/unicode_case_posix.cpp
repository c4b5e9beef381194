/*
 * Maps code points through GLib's Unicode tables: lowering one, and telling whether it has case.
 */
#include <glib.h>

#include "platform/unicode_case.h"

namespace varnolt::platform {

char32_t unicode_to_lower(char32_t cp) { return static_cast<char32_t>(g_unichar_tolower(cp)); }

bool unicode_is_cased(char32_t cp) { return g_unichar_isupper(cp) || g_unichar_islower(cp) || g_unichar_istitle(cp); }

}  // namespace varnolt::platform
