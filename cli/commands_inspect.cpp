// Looking at the registry as it is: show, deps, check, graph.
#include "command_table.h"

namespace teskcli {

void AppendInspectCommands(std::vector<Command> & /*table*/) {}

}  // namespace teskcli
