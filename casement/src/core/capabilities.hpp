#pragma once
// Which configured window settings the running backend leaves without effect.
#include <span>
#include <string>
#include <vector>

#include "casement/config.hpp"
#include "platform.hpp"

namespace casement::detail {

// One line per window and per setting that the window's configuration asks for and that
// `honoured` does not name, in the order of the configuration; each names the window by
// its label and the setting by its configuration key.
std::vector<std::string> ignored_settings(const std::vector<WindowConfig>& windows,
                                          std::span<const platform::WindowSetting> honoured);

}  // namespace casement::detail
