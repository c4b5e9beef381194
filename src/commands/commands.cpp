#include "commands/commands.h"

namespace varnolt::commands {

void register_all(bridge::CommandTable& table, AppState& state) {
  register_store_commands(table, state);
}

}  // namespace varnolt::commands
