// The driver a fuzz target links when it is built without libFuzzer (the ordinary g++
// build, run by ctest): it feeds the target every file of its corpus folder, then a fixed
// number of mutations of them drawn from a fixed seed, so every run tries the same inputs.
// A crash or a failed property ends the process, which fails the test. A clang build with
// -DVARNOLT_LIBFUZZER=ON links libFuzzer instead (fuzz/README.md).
// Usage: <target> <corpus folder> [mutations]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Pieces that reach the interesting branches of the readers sooner than random bytes.
const char* const kTokens[] = {"{", "}", "[", "]", "\"", ":", ",", "\\u", "\\ud800", "\\udc00", "\\\\",
                               "ref:", "0123456789abcdef", "/", "\\", "..", ".", "**", "*", "?",
                               "%LOCALAPPDATA%", "C:\\", "\\\\?\\", "null", "true", "-1", "1e999",
                               "\xF0\x9F\x98\x80", "\xC3", "\xED\xA0\x80", "\r\n"};

std::string mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); };
  int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(rng()));
        break;
      case 2:
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
        }
        break;
      case 3:
        if (rng() % 8 == 0) {
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), '\0');
        } else {
          s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
        }
        break;
      case 4:
        if (!s.empty() && s.size() < 2048) {
          size_t at = pick(s.size());
          size_t n = 1 + pick(std::min<size_t>(64, s.size() - at));
          s.insert(pick(s.size() + 1), s.substr(at, n));
        }
        break;
      default: {
        // Deep nesting: a run of one bracket.
        std::string run(1 + pick(300), rng() % 2 ? '[' : '{');
        s.insert(pick(s.size() + 1), run);
        break;
      }
    }
  }
  if (s.size() > 8192) s.resize(8192);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [mutations]\n", argv[0]);
    return 2;
  }
  long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
  std::vector<std::string> corpus;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& input : corpus) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::mt19937_64 rng(0x5eed);
  for (long i = 0; i < mutations; ++i) {
    std::string input = mutate(corpus[rng() % corpus.size()], rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu corpus inputs and %ld mutations ran clean\n", corpus.size(), mutations);
  return 0;
}
