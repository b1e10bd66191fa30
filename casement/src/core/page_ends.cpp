/*
 * Decides what happens when a web view's page process ends: reload it, or show the shell's notice.
 * The key is the window and pop-up number, and the value is the time of the last end. decide first
 * prunes ends at least kAgainWithin old, then reloads unless an end for the same key is still
 * recorded. forget drops every entry of a window. page_end_notice supplies the texts that both
 * answers carry.
 */
#include "core/page_ends.hpp"

#include <iterator>

namespace casement::detail {

platform::PageEndAnswer page_end_notice(platform::PageEndReason reason) {
  using Reason = platform::PageEndReason;
  platform::PageEndAnswer answer;
  answer.action = platform::PageEndAnswer::Action::Notice;
  answer.reload_label = "Reload";
  switch (reason) {
    case Reason::Crashed:
      answer.heading = "This page stopped working";
      answer.text =
          "It stopped working twice in a short time, so it was not loaded again. "
          "Reload loads it once more.";
      break;
    case Reason::OutOfMemory:
      answer.heading = "This page ran out of memory";
      answer.text =
          "It used too much memory twice in a short time, so it was not loaded again. "
          "Reload loads it once more.";
      break;
    case Reason::EngineGone:
      answer.heading = "The web engine stopped";
      answer.text =
          "The engine that shows this page ended twice in a short time, so the page was not "
          "loaded again. Reload starts the engine and loads it once more.";
      break;
  }
  return answer;
}

platform::PageEndAnswer PageEnds::decide(const platform::PageEnd& end, Clock::time_point now) {
  // Ends long past say nothing about the next one; the table keeps only recent ones.
  for (auto it = last_.begin(); it != last_.end();)
    it = now - it->second >= kAgainWithin ? last_.erase(it) : std::next(it);
  const auto key = std::make_pair(end.window, end.popup);
  const bool again = last_.contains(key);
  // The time is stored even on a repeat, so each end is measured from the latest one. With ends at
  // 0 s and 4 s, the second shows the notice; an end at 20 s finds the 4 s entry pruned and
  // reloads.
  last_[key] = now;
  platform::PageEndAnswer answer = page_end_notice(end.reason);
  if (!again) answer.action = platform::PageEndAnswer::Action::Reload;
  return answer;
}

void PageEnds::forget(platform::WindowId window) {
  // Matching only the window drops the entries of all its pop-ups too.
  std::erase_if(last_, [&](const auto& entry) { return entry.first.first == window; });
}

}  // namespace casement::detail
