#include "lib/run.hpp"

#include <cstdlib>
#include <optional>

#include "casement/system.hpp"
#include "veskora_config.hpp"

namespace veskora {
namespace {

using casement::write_stderr;

int fatal_stop(const std::string& message) {
  write_stderr(message + "\n");
  return 101;
}

}  // namespace

RunParts default_parts(std::vector<std::string> args) {
  RunParts parts;
  parts.build_context = build_context;
  parts.setup = setup;
  parts.args = std::move(args);
  return parts;
}

int run(RunParts parts) {
  auto builder = casement::Builder::with_defaults(std::move(parts.args));
  builder.setup(std::move(parts.setup));
  casement::EmbeddedAssets assets;

  // The thread's input is moved in and its result moved out through the join: the
  // entry thread touches neither while the thread runs.
  std::optional<casement::Context> context;
  bool failed = false;
  auto spawned = parts.spawn([&, assets = std::move(assets)]() mutable {
    auto built = parts.build_context(std::move(assets));
    if (!built) {
      write_stderr(std::string("thread '") + kContextThreadName +
                   "' failed: " + built.error().message + "\n");
      failed = true;
      return;
    }
    context = std::move(built).value();
  });
  if (!spawned) return fatal_stop(spawned.error().message);
  if (failed || !context) {
    write_stderr(kContextFailedLine);
    std::_Exit(101);
  }

  auto ran = casement::run(std::move(builder), std::move(*context));
  if (ran) return 0;
  // A stage inside the loop reports itself; a shell that could not begin is named here.
  if (ran.error().kind == casement::ErrorKind::StartupFailed)
    return fatal_stop(ran.error().message);
  return fatal_stop("error while running Veskora CRM: " + ran.error().message);
}

}  // namespace veskora
