#pragma once
// Diagnostic lines of the shell. They are formatted where something noteworthy happens,
// but this program connects no log output, so by default they reach nobody. Tests
// attach a sink to see them.
#include <functional>
#include <string>

namespace casement::diagnostics {

using Sink = std::function<void(const std::string& line)>;

void set_sink(Sink sink);
void log(const std::string& line);

}  // namespace casement::diagnostics
