// The rule compiler. Checks run in a fixed order per rule (field, value lengths, second
// value, operator, value) so that a rule with several faults always reports the same one.
#include "search/query.h"

#include <algorithm>

#include <re2/re2.h>

#include "core/case_fold.h"
#include "scanner/raw_scan.h"

namespace varnolt::search {

namespace {

Error invalid(std::string message) { return Error::invalid(std::move(message)); }

// Both sides are lower-cased, so "NotEquals" and "notequals" both find the same operator.
bool operator_matches(Operator op, std::string_view lowered) {
  return ascii_lower(operator_id(op)) == lowered;
}

Result<int64_t> single_date(const ConditionInput& c) {
  auto ms = parse_date(c.value);
  if (!ms) return invalid("'" + c.value + "' is not a date. Try 2024-01-31 or 2024-01-31 09:30.");
  return *ms;
}

// Any operator other than between reads a single instant into from_ms. Between needs both dates,
// and a start equal to the end is accepted.
Status compile_date(const ConditionInput& c, CompiledCondition& out) {
  if (out.op != Operator::kBetween) {
    VARNOLT_ASSIGN(out.from_ms, single_date(c));
    return {};
  }
  // A second value made only of spaces passes the emptiness check in compile_condition but fails
  // here, so it gets the range message.
  if (!c.value_to || trim(*c.value_to).empty()) {
    return invalid("A date range needs both a start and an end date.");
  }
  auto from = parse_date(c.value);
  if (!from) return invalid("'" + c.value + "' is not a date. Try 2024-01-31.");
  auto to = parse_date(*c.value_to);
  if (!to) return invalid("'" + *c.value_to + "' is not a date. Try 2024-01-31.");
  if (*from > *to) return invalid("The start date cannot be later than the end date.");
  out.from_ms = *from;
  out.to_ms = *to;
  return {};
}

Status compile_value(const ConditionInput& c, CompiledCondition& out) {
  switch (out.field) {
    case Field::kName:
    case Field::kCategory:
      // Only an empty value is refused here. A regex or wildcard value then goes on to the pattern
      // length and syntax checks.
      if (c.value.empty()) return invalid("The " + std::string(field_id(out.field)) + " filter needs a value.");
      if (out.op == Operator::kRegex) {
        VARNOLT_ASSIGN(out.pattern, compile_pattern(c.value));
      } else if (out.op == Operator::kWildcard) {
        // The length limit applies to the translated pattern, so escaping can push a short
        // wildcard over it: "a.b" becomes "^a\.b$", 6 bytes.
        VARNOLT_ASSIGN(out.pattern, compile_pattern(wildcard_to_regex(c.value)));
      } else {
        out.text = lower_utf8(c.value);
      }
      return {};
    case Field::kExtension:
      if (out.op == Operator::kInGroup) {
        const ExtensionGroup* group = find_extension_group(c.value);
        if (!group) return invalid("'" + c.value + "' is not an extension group.");
        out.extensions = group->extensions;
        return {};
      }
      if (c.value.empty()) return invalid("The extension filter needs a value.");
      // Every leading dot is removed: ".jpg" gives "jpg" and "..tar.gz" gives "tar.gz". A value
      // made only of dots, such as "...", finds no other character, so min picks the size and the
      // text is empty.
      out.text = lower_utf8(std::string_view(c.value).substr(std::min(c.value.find_first_not_of('.'), c.value.size())));
      return {};
    case Field::kSize: {
      auto bytes = parse_size(c.value);
      if (!bytes) return invalid("'" + c.value + "' is not a size. Try 100MB, 1.5GB or a byte count.");
      out.bytes = *bytes;
      return {};
    }
    case Field::kModified:
    case Field::kCreated:
      return compile_date(c, out);
  }
  // Only reached for a field value outside the enum's listed cases, which gets no value parsing.
  return {};
}

Result<CompiledCondition> compile_condition(const ConditionInput& c) {
  auto field = parse_field(c.field);
  if (!field) {
    return invalid("'" + c.field + "' is not a filter field. Use name, extension, size, modified, created or category.");
  }
  // The lengths are checked before the operator, so an over-long value is reported even when its
  // operator is also unknown.
  if (c.value.size() > kMaxValueBytes || (c.value_to && c.value_to->size() > kMaxValueBytes)) {
    return invalid("A filter value is too long.");
  }
  // An empty second value counts as none (a cleared "through" date).
  const std::string op_text = ascii_lower(trim(c.op));
  const bool has_value_to = c.value_to && !c.value_to->empty();
  if (has_value_to && op_text != "between") {
    return invalid("A second value is only allowed for a date range.");
  }
  CompiledCondition out;
  out.field = *field;
  // Operators marked hidden are also accepted here, so a stored or typed hidden operator still
  // compiles.
  auto ops = field_operators(*field, /*with_hidden=*/true);
  auto it = std::find_if(ops.begin(), ops.end(), [&](Operator op) { return operator_matches(op, op_text); });
  if (it == ops.end()) {
    // The message quotes the operator exactly as sent, not in its trimmed or lower-cased form.
    return invalid("'" + c.op + "' cannot be used on the " + std::string(field_id(*field)) + " field.");
  }
  out.op = *it;
  VARNOLT_TRY(compile_value(c, out));
  return out;
}

}  // namespace

Result<Combinator> parse_combinator(std::string_view text) {
  std::string c = ascii_lower(trim(text));
  if (c == "and" || c == "all") return Combinator::kAnd;
  if (c == "or" || c == "any") return Combinator::kOr;
  return invalid("The filter combination must be 'and' or 'or'.");
}

std::string_view combinator_id(Combinator c) { return c == Combinator::kAnd ? "and" : "or"; }

Result<CompiledQuery> compile_query(std::string_view combinator, const std::vector<ConditionInput>& conditions) {
  CompiledQuery q;
  // The combinator is checked first, then the rule count, so a bad combinator wins over too many
  // rules.
  VARNOLT_ASSIGN(q.combinator, parse_combinator(combinator));
  if (conditions.size() > kMaxConditions) {
    return invalid("A search may use at most " + std::to_string(kMaxConditions) + " conditions.");
  }
  q.conditions.reserve(conditions.size());
  for (const auto& c : conditions) {
    VARNOLT_ASSIGN(CompiledCondition compiled, compile_condition(c));
    q.needs_category = q.needs_category || compiled.field == Field::kCategory;
    q.conditions.push_back(std::move(compiled));
  }
  return q;
}

Result<std::shared_ptr<const re2::RE2>> compile_pattern(std::string_view pattern) {
  if (pattern.size() > kMaxPatternBytes) return invalid("The pattern is too long.");
  re2::RE2::Options options;
  // Case-insensitive matching and dot matching newlines are set on every pattern. Errors are not
  // logged; the engine's explanation goes into the returned message.
  options.set_case_sensitive(false);
  options.set_dot_nl(true);
  options.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return invalid("That regular expression is not valid: " + re->error());
  return std::shared_ptr<const re2::RE2>(std::move(re));
}

std::string wildcard_to_regex(std::string_view wildcard) {
  // The anchors make the whole name match, not a part of it. For example "*.tx?" becomes "^",
  // ".*", the quoted ".tx" as "\.tx", ".", "$", which gives "^.*\.tx.$".
  std::string out = "^";
  size_t literal_start = 0;
  auto flush = [&](size_t end) {
    if (end > literal_start) {
      // Each run of characters between wildcards is escaped as one block, so dots and brackets in
      // it stay literal.
      out += re2::RE2::QuoteMeta(re2::StringPiece(wildcard.data() + literal_start, end - literal_start));
    }
  };
  for (size_t i = 0; i < wildcard.size(); ++i) {
    if (wildcard[i] != '*' && wildcard[i] != '?') continue;
    flush(i);
    out += wildcard[i] == '*' ? ".*" : ".";
    literal_start = i + 1;
  }
  flush(wildcard.size());
  out += "$";
  return out;
}

}  // namespace varnolt::search
