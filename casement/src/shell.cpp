/*
 * Puts the shell together and runs it: make_core binds the core to a platform, the setup step and
 * the shell's command groups, and run checks the builder's bridge key, asks the linked backend for
 * its platform, then runs the core and returns its result.
 */
#include "shell.hpp"

#include "commands/registry.hpp"

namespace casement {

std::unique_ptr<detail::AppCore> make_core(Context context, std::string bridge_key,
                                           std::unique_ptr<platform::Platform> platform,
                                           SetupStep setup) {
  return std::make_unique<detail::AppCore>(std::move(context), std::move(bridge_key),
                                           std::move(platform), std::move(setup),
                                           commands::make_groups);
}

Result<void> run(Builder builder, Context context) {
  // A builder holding an error instead of a key fails before any platform is made.
  if (!builder.bridge_key_) return builder.bridge_key_.take_error();
  auto platform = platform::make_platform(context);
  if (!platform) return platform.take_error();
  auto core = make_core(std::move(context), std::move(builder.bridge_key_).value(),
                        std::move(platform).value(), std::move(builder.setup_));
  // The core goes before the answer reaches the caller: no window outlives run().
  return core->run();
}

}  // namespace casement
