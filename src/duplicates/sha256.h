// SHA-256 digests of the duplicate finder: the platform's hash (platform/sha256.h) and the
// digest's text form.
#pragma once

#include <string>

#include "platform/sha256.h"

namespace varnolt::duplicates {

using Digest = platform::Sha256Digest;
using Sha256 = platform::Sha256;

// 64 lower-case hexadecimal digits.
std::string to_hex(const Digest& d);

}  // namespace varnolt::duplicates
