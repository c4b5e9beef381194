// The import parser: one pass over the text with an explicit stack of open folders (no
// recursion, so depth costs memory only up to kMaxImportDepth levels), decoding each info
// object straight into a RawScan record. Hard-linked files (hlnkc with an ino) are counted
// once per device and inode, as the walker counts them. Each open folder keeps the names of
// its children met so far, so a second entry of one name is refused.
#include "exchange/scan_import.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/path_args.h"
#include "platform/durable_file.h"
#include "platform/memory.h"
#include "scanner/scan_index.h"
#include "scanner/snapshot.h"

namespace varnolt::exchange {

namespace {

using scanner::FileRecord;
using scanner::FolderRecord;
using scanner::RawScan;
namespace flags = scanner::record_flags;

// Every refusal of the text's content goes through here. read_export_file tells these apart from
// other errors by their kind and wraps their message in a sentence naming the file.
Error refused(std::string reason) { return Error::invalid(std::move(reason)); }

// Whole MiB, rounded up.
std::string mib(uint64_t bytes) { return std::to_string(bytes / (1 << 20) + (bytes % (1 << 20) != 0)) + " MiB"; }

// Offsets count bytes of the text the parser sees. For a zstd file that is the decompressed text,
// not the stored file.
std::string at_byte(size_t pos) { return " (at byte " + std::to_string(pos) + ")"; }

// A parsed number kept as sign, magnitude and flags, so each caller decides which forms it
// accepts. Fraction and exponent digits are checked but not kept: "1.5" gives magnitude 1 with
// integral false.
struct Number {
  bool negative = false;
  bool integral = true;
  bool overflow = false;  // magnitude past 2^64 - 1
  uint64_t magnitude = 0;
};

// What an info object says of one item.
struct Info {
  // Optional so a missing name can be told from an empty one. info() refuses a missing name, and
  // add_item refuses an empty one below the root.
  std::optional<std::string> name;
  // Absent sizes are 0: the format's writers leave zero sizes out.
  uint64_t asize = 0;
  uint64_t dsize = 0;
  // Absent means the item inherits the device of the folder it sits in (see add_item and the
  // hard-link check in run).
  std::optional<uint64_t> dev;
  // 0 stands for no inode, and such an item is never deduplicated as a hard link.
  uint64_t ino = 0;
  bool hlnkc = false;
  bool read_error = false;
  bool notreg = false;
  std::string excluded;
  // Stays kNoTime when the key is absent or its value falls outside the range kept.
  int64_t mtime_ms = scanner::kNoTime;
};

// Hashes a (device, inode) pair. The device is multiplied before the XOR, so device and inode bits
// are not simply folded together.
struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& p) const {
    return std::hash<uint64_t>()(p.first * 0x9e3779b97f4a7c15ULL ^ p.second);
  }
};

// Parses one text and is used once: run() moves its result out. It keeps views of the text and a
// reference to the limits, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view text, const ImportLimits& limits) : s_(text), limits_(limits) {}

  Result<ImportedScan> run();

 private:
  // One open folder: its index in the RawScan, the device its children inherit, and views of its
  // children's names taken from the RawScan's storage rather than from the short-lived Info.
  struct Level {
    uint32_t folder;
    uint64_t dev;
    std::unordered_set<std::string_view> names;
  };

  // Only the four JSON white-space bytes are skipped.
  void ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  // The next byte after white space; 0 at the end (the text never holds a raw NUL outside strings).
  char peek() {
    // White space is consumed here, so a peek() followed by ++pos_ steps over exactly the byte
    // that peek() returned.
    ws();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  // Running out of text is reported as truncation rather than as a wrong byte, since a cut-off
  // file is the likely cause.
  Error malformed(std::string_view expected) {
    if (pos_ >= s_.size()) return refused("it is truncated");
    return refused("it is not valid JSON: " + std::string(expected) + " was expected" + at_byte(pos_));
  }
  Status expect(char c) {
    if (peek() != c) return malformed(std::string("'") + c + "'");
    ++pos_;
    return {};
  }

  Result<Number> number();
  Status string(std::string& out);
  Status literal(bool& out);
  Status skip_value();
  Result<uint64_t> size_value(std::string_view key);
  Status header(ImportedScan& out);
  Result<Info> info();
  Status add_item(Info info, bool is_array);
  Status check_memory();

  std::string_view s_;
  size_t pos_ = 0;
  // A reference: the caller's limits must outlive the parser.
  const ImportLimits& limits_;
  ImportedScan out_;
  // Decided by the root's name and used for separators and name checks below it.
  PathStyle style_ = PathStyle::kPosix;
  std::vector<Level> stack_;
  // Sum of asize and dsize over every item added. Hard links already met are not added.
  uint64_t total_bytes_ = 0;
  // Counts every item added, the root included.
  uint64_t entries_ = 0;
  uint64_t open_names_ = 0;  // names held in the open folders' sets
};

// Leading zeros are accepted ("007" reads as 7). Overflow is detected one digit early: after
// 1844674407370955161, a final 5 still fits UINT64_MAX, but a 6 makes (UINT64_MAX - 6) / 10
// smaller than the magnitude and sets overflow. Later digits keep wrapping, but the flag stays
// set.
Result<Number> Parser::number() {
  ws();
  Number n;
  const size_t start = pos_;
  if (pos_ < s_.size() && s_[pos_] == '-') {
    n.negative = true;
    ++pos_;
  }
  const size_t digits = pos_;
  while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
    const uint64_t d = static_cast<uint64_t>(s_[pos_] - '0');
    if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
    n.magnitude = n.magnitude * 10 + d;
    ++pos_;
  }
  // With no digits, pos_ goes back to the value's first byte (a lone '-' included) so the error
  // points there.
  if (pos_ == digits) {
    pos_ = start;
    return malformed("a number");
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    n.integral = false;
    ++pos_;
    const size_t f = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == f) return malformed("a digit");
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    n.integral = false;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    const size_t e = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == e) return malformed("a digit");
  }
  return n;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// A JSON string into raw bytes: escapes decoded (\u00XX below 0x80 as that byte, others as
// UTF-8), every other byte kept as it is, UTF-8 or not, as the format's writers put names.
Status Parser::string(std::string& out) {
  if (peek() != '"') return malformed("a string");
  ++pos_;
  out.clear();
  for (;;) {
    // A run of ordinary bytes is copied with one append rather than byte by byte.
    const size_t plain = pos_;
    // The cast to unsigned char keeps bytes of 0x80 and above out of the control range, so
    // non-UTF-8 names pass through unchanged.
    while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' && static_cast<unsigned char>(s_[pos_]) >= 0x20) {
      ++pos_;
    }
    out.append(s_.substr(plain, pos_ - plain));
    if (pos_ >= s_.size()) return malformed("'\"'");
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') return refused("it is not valid JSON: a string holds a raw control byte" + at_byte(pos_));
    if (++pos_ >= s_.size()) return malformed("an escape");
    const char e = s_[pos_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto quad = [&](uint32_t& v) {
          if (s_.size() - pos_ < 4) return false;
          v = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = hex_digit(s_[pos_ + k]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
          }
          pos_ += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!quad(cp)) return malformed("four hex digits");
        if (cp >= 0xd800 && cp < 0xdc00 && s_.substr(pos_, 2) == "\\u") {
          const size_t back = pos_;
          pos_ += 2;
          uint32_t low = 0;
          if (quad(low) && low >= 0xdc00 && low < 0xe000) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          } else {
            pos_ = back;
          }
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // Steps back so the error points at the unknown escape letter.
        --pos_;
        return malformed("an escape");
    }
  }
}

// Only true and false are accepted: a null for hlnkc, read_error or notreg is refused.
Status Parser::literal(bool& out) {
  ws();
  if (s_.substr(pos_, 4) == "true") {
    pos_ += 4;
    out = true;
    return {};
  }
  if (s_.substr(pos_, 5) == "false") {
    pos_ += 5;
    out = false;
    return {};
  }
  return malformed("true or false");
}

// Skips one value of any kind, nesting counted (never recursing) up to kMaxImportDepth.
Status Parser::skip_value() {
  // true for an open object, false for an open array, so the matching closer and whether a key
  // follows a comma can be told without recursion.
  std::vector<bool> in_object;  // the open containers, innermost last
  std::string scratch;
  for (;;) {
    const char c = peek();
    if (c == '{' || c == '[') {
      if (in_object.size() >= kMaxImportDepth) {
        return refused("it nests values deeper than " + std::to_string(kMaxImportDepth) + " levels" + at_byte(pos_));
      }
      ++pos_;
      // An empty container is a complete value, so control falls through to the closing loop like
      // a scalar.
      if (peek() == (c == '{' ? '}' : ']')) {
        ++pos_;  // empty: a whole value, handled below
      } else {
        in_object.push_back(c == '{');
        // After an opening brace the first key and colon are read at once, so the next round
        // starts at a value.
        if (c == '{') {
          VARNOLT_TRY(string(scratch));
          VARNOLT_TRY(expect(':'));
        }
        continue;
      }
    } else if (c == '"') {
      VARNOLT_TRY(string(scratch));
    } else if (c == 't' || c == 'f') {
      bool b = false;
      VARNOLT_TRY(literal(b));
    } else if (c == 'n') {
      if (s_.substr(pos_, 4) != "null") return malformed("a value");
      pos_ += 4;
    } else {
      // Any other byte is tried as a number, so a stray byte is reported as "a number" expected.
      if (auto n = number(); !n.ok()) return n.error();
    }
    // After a value: close what ends here, then go on to the next element.
    for (;;) {
      // With no container open, the value is complete and pos_ sits just past it. A bare scalar
      // returns here at once.
      if (in_object.empty()) return {};
      const char n = peek();
      if (n == (in_object.back() ? '}' : ']')) {
        ++pos_;
        in_object.pop_back();
        continue;
      }
      if (n != ',') return malformed(in_object.back() ? "',' or '}'" : "',' or ']'");
      ++pos_;
      // Inside an object a comma is followed by a key, read now so the next round again starts at
      // a value.
      if (in_object.back()) {
        VARNOLT_TRY(string(scratch));
        VARNOLT_TRY(expect(':'));
      }
      break;
    }
  }
}

// Sizes must be whole and not negative ("-0" passes as 0). "1e3" is refused as not whole even
// though it means 1000. Anything above kMaxImportItemBytes is refused as well.
Result<uint64_t> Parser::size_value(std::string_view key) {
  const size_t at = (ws(), pos_);
  VARNOLT_ASSIGN(Number n, number());
  if (!n.integral) return refused("the " + std::string(key) + " of an item is not a whole number" + at_byte(at));
  if (n.negative && n.magnitude != 0)
    return refused("the " + std::string(key) + " of an item is negative" + at_byte(at));
  if (n.overflow || n.magnitude > kMaxImportItemBytes) {
    return refused("the " + std::string(key) + " of an item is larger than any disk holds" + at_byte(at));
  }
  return n.magnitude;
}

// The header object: progname and timestamp read, every other key skipped.
Status Parser::header(ImportedScan& out) {
  VARNOLT_TRY(expect('{'));
  if (peek() == '}') {
    ++pos_;
    return {};
  }
  std::string key;
  for (;;) {
    VARNOLT_TRY(string(key));
    VARNOLT_TRY(expect(':'));
    if (key == "progname" && peek() == '"') {
      VARNOLT_TRY(string(out.program));
    } else if (key == "timestamp" && peek() != '"') {
      VARNOLT_ASSIGN(Number n, number());
      if (n.integral && !n.negative && !n.overflow && n.magnitude < (uint64_t{1} << 40)) {
        out.timestamp_s = static_cast<int64_t>(n.magnitude);
      }
    } else {
      VARNOLT_TRY(skip_value());
    }
    const char c = peek();
    // The separator is consumed before it is checked, and given back on error so the message
    // points at it. At the end of the text this reports truncation.
    ++pos_;
    if (c == '}') return {};
    if (c != ',') {
      --pos_;
      return malformed("',' or '}'");
    }
  }
}

Result<Info> Parser::info() {
  // Remembers where the object starts, so a missing name is reported at its '{'.
  const size_t at = (ws(), pos_);
  VARNOLT_TRY(expect('{'));
  Info in;
  std::string key;
  if (peek() != '}') {
    for (;;) {
      VARNOLT_TRY(string(key));
      VARNOLT_TRY(expect(':'));
      if (key == "name") {
        std::string name;
        VARNOLT_TRY(string(name));
        in.name = std::move(name);
      } else if (key == "asize") {
        VARNOLT_ASSIGN(in.asize, size_value("asize"));
      } else if (key == "dsize") {
        VARNOLT_ASSIGN(in.dsize, size_value("dsize"));
      } else if (key == "dev" || key == "ino") {
        const size_t vat = (ws(), pos_);
        VARNOLT_ASSIGN(Number n, number());
        // Unlike mtime, a device or inode that does not fit is refused rather than dropped, since
        // hard-link counting and device inheritance depend on it.
        if (!n.integral || n.negative || n.overflow) {
          return refused("the " + key + " of an item is not a whole number of 64 bits" + at_byte(vat));
        }
        if (key == "dev") {
          in.dev = n.magnitude;
        } else {
          in.ino = n.magnitude;
        }
      } else if (key == "hlnkc" || key == "read_error" || key == "notreg") {
        bool b = false;
        VARNOLT_TRY(literal(b));
        (key == "hlnkc" ? in.hlnkc : key == "read_error" ? in.read_error : in.notreg) = b;
      } else if (key == "excluded" && peek() == '"') {
        VARNOLT_TRY(string(in.excluded));
      } else if (key == "mtime") {
        VARNOLT_ASSIGN(Number n, number());
        // The index keeps no time before 1970 nor past year 2527 (ms in 44 bits); such a
        // time is left out, as the walker leaves it out.
        if (!n.negative && !n.overflow && n.magnitude < (uint64_t{1} << 34)) {
          // A fractional time keeps only its whole seconds: 1.9 gives 1000 ms.
          in.mtime_ms = static_cast<int64_t>(n.magnitude) * 1000;
        }
      } else {
        VARNOLT_TRY(skip_value());  // nlink, uid, gid, mode, items, ...: not kept
      }
      const char c = peek();
      if (c == '}') break;
      if (c != ',') return malformed("',' or '}'");
      ++pos_;
    }
  }
  // The loop leaves only on '}' (or an empty object), so this steps over that closing brace.
  ++pos_;
  if (!in.name) return refused("an item has no name" + at_byte(at));
  return in;
}

// Run every 65536 items and once at the end, not per item. For example, 10 MiB of text, 40 MiB of
// records and 100000 open names count as 10 + 80 + about 4.6 MiB against the limit.
Status Parser::check_memory() {
  // Records and names as held, plus what build() adds while it sorts (about as much again),
  // plus the open folders' name sets (a node and a bucket, some 48 bytes a name).
  if (s_.size() + 2 * out_.raw.memory_bytes() + 48 * open_names_ > limits_.max_memory_bytes) {
    return refused("it holds more items than fit in the memory free now (" + std::to_string(entries_) +
                   " read so far)");
  }
  return {};
}

Status Parser::add_item(Info in, bool is_array) {
  const size_t at = pos_;
  // Checked first, so the count stays below kNoIndex - 1 before anything is added.
  if (++entries_ >= scanner::kNoIndex - 1) return refused("it holds more than 4 294 967 294 items");
  // Fires when the low 16 bits are zero, that is, every 65536th item.
  if ((entries_ & 0xffff) == 0) VARNOLT_TRY(check_memory());
  total_bytes_ += in.asize + in.dsize;
  if (total_bytes_ > kMaxImportTotalBytes) return refused("its sizes add up to more than any disk holds");
  // unread_items counts every unreadable item, while the listed errors stop at kMaxSnapshotErrors.
  if (in.read_error) {
    ++out_.unread_items;
    if (out_.errors.size() < scanner::kMaxSnapshotErrors) {
      std::string path = stack_.empty() ? *in.name : "";
      if (!stack_.empty()) {
        // Only the folder's own path is built, and only for the errors listed.
        path = out_.raw.root_path();
        std::vector<std::string_view> parts;
        // Walks parent links up to folder 0, the root, collecting names innermost first. They are
        // then appended outermost first: root "/", folders a and b and item x give "/a/b/x", while
        // root "C:\" gives "C:\a\b\x".
        for (uint32_t f = stack_.back().folder; f != 0; f = out_.raw.folder(f).parent) {
          parts.push_back(out_.raw.name(out_.raw.folder(f).name));
        }
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
          if (path.empty() || path.back() != separator(style_)) path.push_back(separator(style_));
          path.append(*it);
        }
        if (path.empty() || path.back() != separator(style_)) path.push_back(separator(style_));
        path.append(*in.name);
      }
      out_.errors.push_back(
          {std::move(path), scanner::ScanErrorKind::kIo, "The export marks this item as unreadable."});
    }
  }
  // An info object marked as another or kernel file system becomes an empty folder flagged as a
  // junction instead of a file.
  const bool mount_point = !is_array && (in.excluded == "othfs" || in.excluded == "kernfs");

  if (stack_.empty()) {
    // The root: a folder named by its absolute path.
    std::string root = *in.name;
    if (!is_array) return refused("its root is not a folder");
    // POSIX is tried first, so a root such as "/data" is always POSIX.
    if (paths::is_absolute(root, PathStyle::kPosix)) {
      style_ = PathStyle::kPosix;
    } else if (paths::is_absolute(root, PathStyle::kWindows)) {
      style_ = PathStyle::kWindows;
    } else {
      return refused("its root is not named by an absolute path");
    }
    if (root.size() > scanner::kMaxSnapshotTextBytes || root.find('\0') != std::string::npos ||
        paths::has_dot_components(root, style_)) {
      return refused("its root is not named by an absolute path");
    }
    // Trailing separators are trimmed but a root stays a root: "/home/u//" becomes "/home/u", "/"
    // stays, "C:\data\" becomes "C:\data" and "C:\" keeps its three bytes.
    while (root.size() > 1 && (root.back() == '/' || root.back() == separator(style_)) &&
           !(style_ == PathStyle::kWindows && root.size() == 3)) {
      root.pop_back();
    }
    // The RawScan is only created here, once the root's name and style are known.
    out_.raw = RawScan(root, style_);
    FolderRecord r;
    r.modified_at_ms = in.mtime_ms;
    if (in.read_error) r.flags |= flags::kAccessDenied;
    out_.raw.set_device(in.dev.value_or(0));
    stack_.push_back({out_.raw.add_root(r), in.dev.value_or(0), {}});
    return {};
  }

  const std::string& name = *in.name;
  // A backslash is refused only under a Windows root; under a POSIX root it is an ordinary byte of
  // the name.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || (style_ == PathStyle::kWindows && name.find('\\') != std::string::npos)) {
    return refused("an item's name is empty, \".\" or \"..\", or holds '/' or a NUL byte" + at_byte(at));
  }
  if (!scanner::snapshot_name_fits(name)) return refused("an item's name is longer than 255 characters" + at_byte(at));
  // Only folders count toward the depth limit, so a file directly inside the deepest allowed
  // folder is still taken.
  if (stack_.size() >= kMaxImportDepth && is_array) {
    return refused("it nests folders deeper than " + std::to_string(kMaxImportDepth) + " levels");
  }
  Level& parent = stack_.back();
  // The check covers files and folders alike, so a file and a folder of one name in one folder are
  // refused.
  if (parent.names.count(name)) {
    return refused("one folder holds two items named \"" + name + "\"" + at_byte(at));
  }
  const uint64_t dev = in.dev.value_or(parent.dev);
  const uint32_t parent_folder = parent.folder;
  // A mount point gets a folder record but no stack level: it came as an object, so it has no
  // children and stays empty.
  if (is_array || mount_point) {
    FolderRecord r;
    r.modified_at_ms = in.mtime_ms;
    if (in.read_error) r.flags |= flags::kAccessDenied;
    if (mount_point) r.flags |= flags::kJunction;
    const uint32_t f = out_.raw.add_folder(parent_folder, name, r);
    // The view is taken from the RawScan's copy of the name, not from `name`, which dies with the
    // Info.
    stack_.back().names.insert(out_.raw.name(out_.raw.folder(f).name));
    ++open_names_;
    if (is_array) stack_.push_back({f, dev, {}});
    return {};
  }
  FileRecord r;
  r.size_bytes = in.asize;
  r.disk_size_bytes = in.dsize;
  // Disk size is always marked known, since an absent dsize means zero in this format.
  r.flags |= flags::kDiskKnown;
  r.modified_at_ms = in.mtime_ms;
  if (in.notreg) r.flags |= flags::kOther;
  const uint32_t f = out_.raw.add_file(parent_folder, name, r);
  stack_.back().names.insert(out_.raw.name(out_.raw.file(f).name));
  ++open_names_;
  return {};
}

Result<ImportedScan> Parser::run() {
  // Empty or white-space-only text is reported as empty rather than as not an export.
  if (peek() == '\0' && pos_ >= s_.size()) return refused("it is empty");
  if (peek() != '[') return refused("it is not a disk-usage export (it does not start with '[')");
  ++pos_;
  VARNOLT_ASSIGN(Number major, number());
  VARNOLT_TRY(expect(','));
  VARNOLT_ASSIGN(Number minor, number());
  // Only 1.0 to 1.2 are read: "[1,3" is refused, and so is "[1.0,2", because its major is not
  // whole.
  if (!major.integral || !minor.integral || major.negative || minor.negative || major.overflow || minor.overflow ||
      major.magnitude != 1 || minor.magnitude > 2) {
    return refused("it is written in a version of the export format Varnolt does not read (it reads 1.0 to 1.2)");
  }
  VARNOLT_TRY(expect(','));
  VARNOLT_TRY(header(out_));
  VARNOLT_TRY(expect(','));
  // Spans the whole text, so a hard link is counted once whichever folders its names sit in.
  std::unordered_set<std::pair<uint64_t, uint64_t>, PairHash> links;
  // The root, then every item until the root's array closes.
  auto item = [&]() -> Status {
    const char c = peek();
    if (c == '[') {
      ++pos_;
      VARNOLT_ASSIGN(Info in, info());
      return add_item(std::move(in), true);
    }
    if (c == '{') {
      VARNOLT_ASSIGN(Info in, info());
      // A hard link met before (same device and inode) is counted once, as a walk counts it.
      if (in.hlnkc && in.ino != 0 && !stack_.empty()) {
        const uint64_t dev = in.dev.value_or(stack_.back().dev);
        if (!links.insert({dev, in.ino}).second) {
          // A repeat is dropped, but its name is still checked against its folder, so a duplicate
          // name stays an error even for a hard link. The dropped name is not added to the
          // folder's set.
          if (stack_.back().names.count(*in.name)) {
            return refused("one folder holds two items named \"" + *in.name + "\"" + at_byte(pos_));
          }
          return {};
        }
      }
      return add_item(std::move(in), false);
    }
    return malformed("an item ('[' or '{')");
  };
  VARNOLT_TRY(item());
  // Each ']' closes the innermost folder and releases its names from the memory estimate. Closing
  // the root empties the stack and ends the loop.
  while (!stack_.empty()) {
    const char c = peek();
    if (c == ']') {
      ++pos_;
      open_names_ -= stack_.back().names.size();
      stack_.pop_back();
      continue;
    }
    if (c != ',') return malformed("',' or ']'");
    ++pos_;
    VARNOLT_TRY(item());
  }
  // Closes the outer `[1,2,{header},<root>]` array.
  VARNOLT_TRY(expect(']'));
  // Only white space may follow the export.
  if (peek() != '\0' || pos_ < s_.size()) return refused("it goes on after the export's end" + at_byte(pos_));
  // The periodic check may have missed up to 65535 of the last items, so it runs once more on the
  // finished records.
  VARNOLT_TRY(check_memory());
  return std::move(out_);
}

// The zstd frame and gzip magic bytes, tested against the raw bytes before any parsing.
constexpr unsigned char kZstdMagic[4] = {0x28, 0xb5, 0x2f, 0xfd};
constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

bool starts_with(std::string_view bytes, const unsigned char* magic, size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// The zstd frames' content, at most `cap` bytes: a frame that says or turns out to be larger
// is refused before (or as soon as) it passes the cap.
Result<std::string> unzstd(std::string_view bytes, uint64_t cap) {
  const unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return refused("its zstd compression is damaged");
  const std::string too_large = "it decompresses to more than " + mib(cap) + ", more than Varnolt reads at once now";
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > cap) return refused(too_large);
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> d(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!d) return Error::internal("The zstd decoder could not be created.");
  std::string text;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  size_t left = 1;
  while (in.pos < in.size || left != 0) {
    // Output that has reached the cap while the decoder still has more to give is refused.
    if (text.size() >= cap) return refused(too_large);
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(cap - text.size(), size_t{1} << 20));
    const size_t old = text.size();
    text.resize(old + chunk);
    ZSTD_outBuffer out{text.data() + old, chunk, 0};
    left = ZSTD_decompressStream(d.get(), &out, &in);
    text.resize(old + out.pos);
    if (ZSTD_isError(left)) return refused("its zstd compression is damaged");
    // All input consumed, room left in the buffer, and the decoder still not done: the frame ends
    // early.
    if (in.pos == in.size && out.pos < chunk && left != 0) return refused("it is truncated");
  }
  return text;
}

}  // namespace

// A budget of 1000 MiB allows up to 500 MiB of text (less if kMaxImportTextBytes is lower), with
// the whole 1000 MiB as the memory limit.
ImportLimits ImportLimits::for_this_process() {
  const uint64_t room = platform::memory_budget().room_bytes;
  return {std::min(kMaxImportTextBytes, room / 2), room};
}

Result<ImportedScan> parse_export(std::string_view bytes, const ImportLimits& limits) {
  // gzip is recognised by its magic bytes so it gets its own message rather than "not valid JSON".
  if (starts_with(bytes, kGzipMagic, 2)) {
    return refused(
        "it is compressed with gzip, which this build does not read (unpack it with gunzip, or "
        "compress it with zstd)");
  }
  if (starts_with(bytes, kZstdMagic, 4)) {
    VARNOLT_ASSIGN(std::string text, unzstd(bytes, limits.max_text_bytes));
    return Parser(text, limits).run();
  }
  // Uncompressed text faces the same cap that decompressed text does.
  if (bytes.size() > limits.max_text_bytes) {
    return refused("it is larger than " + mib(limits.max_text_bytes) + ", more than Varnolt reads at once now");
  }
  return Parser(bytes, limits).run();
}

Result<ImportedScan> read_export_file(const std::string& file, const ImportLimits& limits) {
  auto sentence = [&](const std::string& reason) {
    return "The file " + file + " cannot be imported: " + reason + ".";
  };
  auto opened = platform::RegularFile::open(file);
  if (!opened.ok()) {
    // A missing file keeps its not-found kind, while other open failures become I/O errors naming
    // the file.
    if (opened.error().kind == ErrorKind::kNotFound) return Error::not_found(sentence("it does not exist"));
    return Error::io(file, sentence(display_text(opened.error())));
  }
  if (!*opened) return Error::io(file, sentence("it is not a regular file"));
  platform::RegularFile& f = **opened;
  // The file as stored: never more than the text it may hold (zstd never grows text much).
  if (f.size_bytes() > limits.max_text_bytes + (limits.max_text_bytes >> 7) + 4096) {
    return Error::io(
        file, sentence("it is larger than " + mib(limits.max_text_bytes) + ", more than Varnolt reads at once now"));
  }
  std::string bytes(static_cast<size_t>(f.size_bytes()), '\0');
  auto got = f.read(bytes.data(), bytes.size());
  if (!got.ok()) return Error::io(file, sentence(display_text(got.error())));
  // Keeps only the bytes actually read, in case the file held fewer than its size said.
  bytes.resize(*got);
  auto parsed = parse_export(bytes, limits);
  if (!parsed.ok()) {
    // Only content refusals are wrapped into the file's sentence, while internal and other errors
    // pass through unchanged.
    if (parsed.error().kind != ErrorKind::kInvalidArgument) return parsed.error();
    return Error::io(file, sentence(parsed.error().message));
  }
  return parsed;
}

scanner::ScanEntry imported_entry(ImportedScan imported, std::string scan_id, const std::string& file, int64_t now_ms) {
  scanner::ScanEntry e;
  e.scan_id = std::move(scan_id);
  e.root_path = imported.raw.root_path();
  e.root_name = scanner::root_name_of(e.root_path, imported.raw.style());
  // A header timestamp of 0 or below falls back to now_ms, and start and finish are set equal,
  // since an import has no duration.
  e.started_at_ms = imported.timestamp_s > 0 ? imported.timestamp_s * 1000 : now_ms;
  e.finished_at_ms = e.started_at_ms;
  e.duration_ms = 0;
  // Any item marked unreadable makes the scan partial, whether or not it made the capped error
  // list.
  e.status = imported.unread_items > 0 ? scanner::ScanStatus::kPartial : scanner::ScanStatus::kComplete;
  e.errors = std::move(imported.errors);
  e.index = std::make_shared<SharedGuarded<scanner::ScanIndex>>(scanner::kIndexPoisonedText,
                                                                scanner::ScanIndex::build(std::move(imported.raw)));
  e.imported_from = file;
  e.from_snapshot = true;  // held, evicted and reloaded as a reopened snapshot is
  return e;
}

}  // namespace varnolt::exchange
