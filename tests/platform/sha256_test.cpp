// The platform's SHA-256 against the published test vectors, fed in uneven pieces, with one
// object reused across digests the way the duplicate finder reuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sha256.h"

namespace varnolt::platform {
namespace {

std::string hex(const Sha256Digest& d) {
  std::string out;
  for (uint8_t b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  return out;
}

std::string digest_of(Sha256& sha, const std::string& text, size_t piece) {
  sha.reset();
  for (size_t i = 0; i < text.size(); i += piece) sha.update(text.data() + i, std::min(piece, text.size() - i));
  return hex(sha.finish());
}

TEST(Sha256, MatchesPublishedVectorsInAnyPiecesOnOneReusedObject) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Sha256 sha;
  for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{65537}}) {
    for (const Case& c : cases) {
      if (piece == 1 && c.text.size() > 1000) continue;  // a million one-byte calls add nothing
      SCOPED_TRACE(std::to_string(c.text.size()) + " bytes in pieces of " + std::to_string(piece));
      EXPECT_EQ(digest_of(sha, c.text, piece), c.hex);
    }
  }
}

TEST(Sha256, ResetDropsAHalfFedDigest) {
  Sha256 sha;
  sha.update("stale data that must not count", 30);
  sha.reset();
  sha.update("abc", 3);
  EXPECT_EQ(hex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A reset straight after a finish starts clean as well.
  sha.reset();
  EXPECT_EQ(hex(sha.finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace varnolt::platform
