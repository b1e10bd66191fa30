#pragma once
// The run routine of Veskora CRM: builds the start-up context on a thread of its own,
// hands it to the window shell, and ends the process on every start-up failure.
#include <functional>
#include <string>
#include <vector>

#include "casement/app.hpp"
#include "casement/context.hpp"

namespace veskora {

inline constexpr const char* kContextThreadName = "startup-context";
inline constexpr std::size_t kContextThreadStack = 0x800000;  // 8 MiB, reserved
inline constexpr const char* kContextFailedLine =
    "the generated start-up context failed during its creation\n";

using ContextBuilder = std::function<casement::Result<casement::Context>(casement::EmbeddedAssets)>;

// Runs `body` on a new named thread with an 8 MiB stack reservation and waits for it.
// An error means the thread could not be created.
casement::Result<void> run_on_context_thread(const std::function<void()>& body);

// What the run routine is made of; tests swap single pieces for failing ones.
struct RunParts {
  ContextBuilder build_context;
  casement::SetupStep setup;
  std::function<casement::Result<void>(const std::function<void()>&)> spawn = run_on_context_thread;
  std::vector<std::string> args;
};

RunParts default_parts(std::vector<std::string> args);

// The program's setup step: installs the Edit menu as the application-wide menu.
casement::Result<void> setup(casement::App& app);

// Returns the process's exit status (0 after a normal end, 101 after a fatal stop).
int run(RunParts parts);

}  // namespace veskora
