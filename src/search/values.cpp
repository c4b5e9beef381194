// Value parsers and vocabularies of the search rules. The tables here are the single
// source for the compiler, the capabilities answer and the extension-group operator.
#include "search/values.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/text.h"

namespace varnolt::search {

namespace {

using O = Operator;

constexpr std::array<Field, 6> kFields = {Field::kName,     Field::kExtension, Field::kSize,
                                          Field::kModified, Field::kCreated,   Field::kCategory};
constexpr std::array<Operator, 11> kOperators = {
    O::kContains, O::kEquals, O::kNotEquals, O::kGreaterThan, O::kGreaterOrEqual, O::kLessThan,
    O::kLessOrEqual, O::kBetween, O::kRegex, O::kWildcard, O::kInGroup};

constexpr std::array<Operator, 5> kNameOps = {O::kContains, O::kEquals, O::kNotEquals, O::kRegex,
                                              O::kWildcard};
constexpr std::array<Operator, 4> kExtensionOps = {O::kEquals, O::kNotEquals, O::kContains, O::kInGroup};
// The offered size operators are the first five; notEquals is accepted but not offered.
constexpr std::array<Operator, 6> kSizeOps = {O::kGreaterThan, O::kGreaterOrEqual, O::kLessThan,
                                              O::kLessOrEqual, O::kEquals,      O::kNotEquals};
constexpr std::array<Operator, 6> kDateOps = {O::kBetween,  O::kGreaterThan, O::kGreaterOrEqual,
                                              O::kLessThan, O::kLessOrEqual, O::kEquals};
constexpr std::array<Operator, 3> kCategoryOps = {O::kEquals, O::kNotEquals, O::kContains};

using Ext = std::string_view;
constexpr std::array<Ext, 19> kImages = {"jpg", "jpeg", "png", "gif",  "bmp",  "tif", "tiff",
                                         "webp", "svg", "heic", "heif", "avif", "ico", "raw",
                                         "cr2", "nef", "arw",  "dng",  "psd"};
constexpr std::array<Ext, 13> kVideo = {"mp4", "mkv",  "avi",  "mov",  "wmv", "flv", "webm",
                                        "m4v", "mpg", "mpeg", "m2ts", "3gp", "ogv"};
constexpr std::array<Ext, 11> kAudio = {"mp3", "wav", "flac", "aac",  "ogg", "oga",
                                        "m4a", "wma", "opus", "aiff", "amr"};
constexpr std::array<Ext, 15> kDocuments = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "txt",
                                            "rtf", "odt", "ods",  "odp", "md",   "csv", "epub"};
constexpr std::array<Ext, 10> kArchives = {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "zst", "cab", "tgz"};
constexpr std::array<Ext, 36> kCode = {"rs",   "ts",   "tsx",  "js",   "jsx",  "mjs", "cjs",  "py",
                                       "rb",   "go",   "java", "kt",   "kts",  "cs",  "c",    "h",
                                       "cpp",  "hpp",  "php",  "swift", "scala", "sh", "bat", "ps1",
                                       "sql",  "html", "htm",  "css",  "scss", "json", "xml", "yml",
                                       "yaml", "toml", "ini",  "cfg"};
constexpr std::array<Ext, 8> kExecutables = {"exe", "msi", "msix", "appx", "dll", "sys", "com", "apk"};
constexpr std::array<Ext, 6> kDiskImages = {"iso", "img", "vmdk", "vhd", "vhdx", "wim"};
constexpr std::array<Ext, 5> kFonts = {"ttf", "otf", "woff", "woff2", "eot"};

const std::array<ExtensionGroup, 9> kGroups = {{
    {"images", "Images", kImages},
    {"video", "Video", kVideo},
    {"audio", "Audio", kAudio},
    {"documents", "Documents", kDocuments},
    {"archives", "Archives", kArchives},
    {"code", "Code", kCode},
    {"executables", "Executables", kExecutables},
    {"disk-images", "Disk images", kDiskImages},
    {"fonts", "Fonts", kFonts},
}};

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Shifting January and February into the previous year starts each year in March, so a leap day
  // is the last day of its year and never shifts the day counts of the months after it.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, so negative years land in the era below
  // instead of rounding toward zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from March 1 (0..365); for example March is 0, and January maps to
  // (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked example for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1..12. parse_calendar checks the month before calling, because the table index is
  // m - 1.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads 1..max_digits decimal digits at `pos`; advances `pos`.
std::optional<int64_t> read_number(std::string_view s, size_t& pos, size_t max_digits) {
  size_t start = pos;
  int64_t v = 0;
  while (pos < s.size() && is_ascii_digit(s[pos]) && pos - start < max_digits) v = v * 10 + (s[pos++] - '0');
  // Hitting the digit limit while another digit follows is a refusal, not a split. A 7-digit year
  // therefore fails rather than reading as six digits followed by a stray digit. With at most 6
  // digits `v` cannot overflow.
  if (pos == start || (pos < s.size() && is_ascii_digit(s[pos]))) return std::nullopt;
  return v;
}

std::optional<int64_t> parse_millis(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Only bare digits after the optional sign get this far. Dated text such as "2024-01-05" is
  // refused here, so parse_date falls through to the calendar form.
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  // Parse the magnitude as unsigned so that the most negative value is reachable.
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (!negative) {
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive + 1) return std::nullopt;
  // The magnitude 2^63 is INT64_MIN itself. Negating it as an int64_t would overflow, so that case
  // is returned directly.
  return magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
}

std::optional<int64_t> parse_calendar(std::string_view s) {
  size_t pos = 0;
  auto year = read_number(s, pos, 6);
  // The year is 1..6 unsigned digits, so years before 0 are not expressible in this form.
  if (!year || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  // Month and day take one or two digits, so "2024-1-5" is accepted as well as "2024-01-05".
  auto month = read_number(s, pos, 2);
  if (!month || pos >= s.size() || s[pos++] != '-') return std::nullopt;
  auto day = read_number(s, pos, 2);
  if (!day || *month < 1 || *month > 12) return std::nullopt;
  // The day is checked against the real month length, so Feb 29 passes only in a leap year (2000
  // yes, 1900 no).
  if (*day < 1 || *day > days_in_month(*year, static_cast<unsigned>(*month))) return std::nullopt;
  int64_t minutes = 0;
  // The time part is optional. Any text after the day must start with the separator, so
  // "2024-01-05x" fails.
  if (pos < s.size()) {
    char sep = s[pos++];
    if (sep != ' ' && sep != 'T' && sep != 't') return std::nullopt;
    auto hours = read_number(s, pos, 2);
    if (!hours || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    auto mins = read_number(s, pos, 2);
    // Seconds are not accepted: nothing may follow the minutes.
    if (!mins || pos != s.size() || *hours > 23 || *mins > 59) return std::nullopt;
    minutes = *hours * 60 + *mins;
  }
  int64_t days = days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // Example: 1970-01-02 12:30 gives days 1 and minutes 750, so (1440 + 750) * 60000 = 131400000
  // ms. Even year 999999 stays far inside int64_t.
  return (days * 1440 + minutes) * 60000;
}

}  // namespace

std::string_view field_id(Field f) {
  switch (f) {
    case Field::kName: return "name";
    case Field::kExtension: return "extension";
    case Field::kSize: return "size";
    case Field::kModified: return "modified";
    case Field::kCreated: return "created";
    case Field::kCategory: return "category";
  }
  // Reached only for a value outside the enumerators, which the switch above does not name.
  return "name";
}

std::string_view operator_id(Operator op) {
  switch (op) {
    case O::kContains: return "contains";
    case O::kEquals: return "equals";
    case O::kNotEquals: return "notEquals";
    case O::kGreaterThan: return "greaterThan";
    case O::kGreaterOrEqual: return "greaterOrEqual";
    case O::kLessThan: return "lessThan";
    case O::kLessOrEqual: return "lessOrEqual";
    case O::kBetween: return "between";
    case O::kRegex: return "regex";
    case O::kWildcard: return "wildcard";
    case O::kInGroup: return "inGroup";
  }
  return "equals";
}

std::span<const Field> all_fields() { return kFields; }
std::span<const Operator> all_operators() { return kOperators; }

std::span<const Operator> field_operators(Field f, bool with_hidden) {
  switch (f) {
    case Field::kName: return kNameOps;
    case Field::kExtension: return kExtensionOps;
    // kSizeOps keeps notEquals last, so first(5) drops exactly that operator when hidden operators
    // are not wanted.
    case Field::kSize: return std::span<const Operator>(kSizeOps).first(with_hidden ? 6 : 5);
    case Field::kModified:
    // Both date fields share one list, so they always offer the same operators.
    case Field::kCreated: return kDateOps;
    case Field::kCategory: return kCategoryOps;
  }
  return {};
}

std::optional<Field> parse_field(std::string_view text) {
  // Aliases are compared after lower-casing, so "modifiedAt" and "EXT" also match.
  std::string f = ascii_lower(trim(text));
  if (f == "name") return Field::kName;
  if (f == "extension" || f == "ext") return Field::kExtension;
  if (f == "size") return Field::kSize;
  if (f == "modified" || f == "modifiedat") return Field::kModified;
  if (f == "created" || f == "createdat") return Field::kCreated;
  if (f == "category") return Field::kCategory;
  return std::nullopt;
}

std::span<const ExtensionGroup> extension_groups() { return kGroups; }

// Returns a pointer into kGroups, valid for the whole run, or nullptr for an unknown id. Group ids
// are stored lower case, so lower-casing the input is enough.
const ExtensionGroup* find_extension_group(std::string_view text) {
  std::string id = ascii_lower(trim(text));
  for (const auto& g : kGroups) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

std::optional<uint64_t> parse_size(std::string_view text) {
  std::string s = ascii_lower(trim(text));
  size_t end = 0;
  while (end < s.size() && (is_ascii_digit(s[end]) || s[end] == '.' || s[end] == ',')) ++end;
  if (end == 0) return std::nullopt;
  std::string number = s.substr(0, end);
  for (char& c : number) {
    // A comma is a decimal point, not a thousands separator: "1,5" is 1.5 and "1,000" is 1.0.
    if (c == ',') c = '.';
  }
  double value = 0;
  auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                    std::chars_format::fixed);
  // Text such as "1.2.3" stops the parse early and is refused. The whole digit run must form one
  // number.
  if (ec != std::errc() || stop != number.data() + number.size()) return std::nullopt;

  // The unit is trimmed, so "1.5 GB" and "1.5gb" both work. Anything other than the listed units
  // is refused.
  std::string_view unit = trim(std::string_view(s).substr(end));
  double factor = 0;
  if (unit.empty() || unit == "b") factor = 1;
  else if (unit == "k" || unit == "kb" || unit == "kib") factor = 1024.0;
  else if (unit == "m" || unit == "mb" || unit == "mib") factor = 1024.0 * 1024;
  else if (unit == "g" || unit == "gb" || unit == "gib") factor = 1024.0 * 1024 * 1024;
  else if (unit == "t" || unit == "tb" || unit == "tib") factor = 1024.0 * 1024 * 1024 * 1024;
  else return std::nullopt;

  // Example: "1.5 GB" gives 1.5 * 2^30 = 1610612736. 2^54 is exact as a double, so "16384 TiB" is
  // accepted and anything above it is refused.
  double bytes = value * factor;
  if (!std::isfinite(bytes) || bytes > static_cast<double>(kMaxSizeBytes)) return std::nullopt;
  // llround rounds halves away from zero, so "0.5 b" becomes 1 byte.
  return static_cast<uint64_t>(std::llround(bytes));
}

std::optional<int64_t> parse_date(std::string_view text) {
  std::string_view s = trim(text);
  if (s.empty()) return std::nullopt;
  // Milliseconds are tried first, so an all-digit text such as "2024" means 2024 ms, never a year.
  if (auto ms = parse_millis(s)) return ms;
  return parse_calendar(s);
}

}  // namespace varnolt::search
