#pragma once
// The shell put together: the core, the command groups it dispatches to, and the backend
// the program links. The one place that sees the core, the commands and the platform
// interface at once; the core itself knows no command group.
#include <memory>
#include <string>

#include "casement/app.hpp"
#include "casement/context.hpp"
#include "core/app_core.hpp"
#include "platform.hpp"

namespace casement {

// The core with every command group of the shell, on `platform`: what run() starts, and
// what tests drive directly.
std::unique_ptr<detail::AppCore> make_core(Context context, std::string bridge_key,
                                           std::unique_ptr<platform::Platform> platform,
                                           SetupStep setup);

}  // namespace casement
