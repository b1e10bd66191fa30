// GTK's loop runs a step later from a GLib timeout.
#include <glib.h>

#include "contract.hpp"

namespace contract {

void later(casement::platform::Platform&, unsigned milliseconds, std::function<void()> step) {
  auto* held = new std::function<void()>(std::move(step));
  g_timeout_add(
      milliseconds,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<std::function<void()>*>(data);
        (*step)();
        delete step;
        return G_SOURCE_REMOVE;
      },
      held);
}

}  // namespace contract
