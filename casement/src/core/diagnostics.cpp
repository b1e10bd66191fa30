/*
 * Keeps one process-wide sink behind a mutex; log hands each line to it when one is set, and
 * otherwise drops it.
 */
#include "core/diagnostics.hpp"

#include <mutex>

namespace casement::diagnostics {
namespace {
std::mutex sink_mutex;
Sink& sink() {
  static Sink instance;
  return instance;
}
}  // namespace

void set_sink(Sink new_sink) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(new_sink);
}

void log(const std::string& line) {
  std::lock_guard lock(sink_mutex);
  if (sink()) sink()(line);
}

}  // namespace casement::diagnostics
