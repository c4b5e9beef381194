/*
 * Keeps commands in a map keyed by name, where adding an existing name replaces its entry.
 */
#include "bridge/command.h"

namespace varnolt::bridge {

void CommandTable::add(std::string name, Mode mode, Handler handler, Preparation prepare) {
  // The key is copied first because `name` is moved into the Command.
  std::string key = name;
  commands_[key] = Command{std::move(name), mode, std::move(handler), std::move(prepare)};
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace varnolt::bridge
