#pragma once
// The application builder, the running application, and the run operation.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "casement/context.hpp"
#include "casement/menu.hpp"
#include "casement/result.hpp"

namespace casement {

namespace detail {
class AppCore;
}

// The running application, as the setup step sees it.
class App {
 public:
  explicit App(detail::AppCore& core) : core_(core) {}
  // Installs `menu` as the application-wide menu; answers the menu it replaced.
  Result<std::optional<MenuHandle>> set_app_menu(MenuHandle menu);
  detail::AppCore& core() { return core_; }

 private:
  detail::AppCore& core_;
};

using SetupStep = std::function<Result<void>(App&)>;

class Builder {
 public:
  // The shell's defaults: a setup step that does nothing, and a fresh bridge key
  // drawn from the operating system's random source.
  static Builder with_defaults(std::vector<std::string> args = {});

  // Replaces the setup step; the previous one is released without being called.
  Builder& setup(SetupStep step);

  const std::vector<std::string>& args() const { return args_; }

 private:
  Builder() = default;
  friend class detail::AppCore;
  friend Result<void> run(Builder builder, Context context);

  SetupStep setup_;
  Result<std::string> bridge_key_ = Error{"bridge key not drawn"};
  std::vector<std::string> args_;
};

// Builds the application and runs its event loop on the calling thread; a normal end
// (the last window destroyed) returns success. An error means the application could not
// be started: of kind StartupFailed when a stage inside the loop failed (a window or web
// view could not be made, the setup step failed), its message then the whole report;
// of another kind when it could not even begin (no bridge key, the backend cannot start).
// Every window the shell made is gone when run() returns; ending the process is the
// caller's choice.
Result<void> run(Builder builder, Context context);

// The shell's own version, answered to pages that ask for it.
inline constexpr const char* kShellVersion = "0.1.0";

}  // namespace casement
