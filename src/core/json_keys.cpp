#include "core/json_keys.h"

#include <unordered_set>
#include <vector>

namespace varnolt {

std::optional<std::string> first_repeated_key(const rapidjson::Value& v) {
  // The order of a recursive walk (each member's value before the next key), kept with an
  // explicit stack: a document is never walked by recursion.
  struct Frame {
    const rapidjson::Value* node;
    rapidjson::SizeType next = 0;
    std::unordered_set<std::string_view> seen;
  };
  std::vector<Frame> stack;
  auto push = [&](const rapidjson::Value& n) {
    if (n.IsObject() || n.IsArray()) stack.push_back(Frame{&n, 0, {}});
  };
  push(v);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const rapidjson::Value* child = nullptr;
    if (f.node->IsObject() && f.next < f.node->MemberCount()) {
      const auto& m = *(f.node->MemberBegin() + f.next++);
      std::string_view k(m.name.GetString(), m.name.GetStringLength());
      if (!f.seen.insert(k).second) return std::string(k);
      child = &m.value;
    } else if (f.node->IsArray() && f.next < f.node->Size()) {
      child = &(*f.node)[f.next++];
    } else {
      stack.pop_back();
      continue;
    }
    push(*child);  // may move `f`; not used again this round
  }
  return std::nullopt;
}

}  // namespace varnolt
