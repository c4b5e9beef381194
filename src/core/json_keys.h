// The repeated-key rule of every JSON document the program reads (call arguments, stored
// settings): an object may name a member once. Header-only RapidJSON; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include <rapidjson/document.h>

namespace varnolt {

// The first key that an object anywhere in `v` repeats, in the order of a depth-first walk
// (each member's value before the next key); none when every object's keys are distinct.
// Iterative: a deep document never exhausts the stack.
std::optional<std::string> first_repeated_key(const rapidjson::Value& v);

}  // namespace varnolt
