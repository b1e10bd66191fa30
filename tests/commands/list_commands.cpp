// Prints the core's command table and the permission grant, one key a line, for the
// check that keeps the documentation, the client library and the core equal.
#include <iostream>

#include "commands/registry.hpp"
#include "veskora_config.hpp"

int main() {
  for (const auto& group : casement::commands::groups())
    for (const auto& command : group.commands)
      std::cout << "core plugin:" << group.name << "|" << command << "\n";
  for (const auto& [key, entries] : veskora::permission_grant().allowed)
    std::cout << "grant " << key << "\n";
}
