// The one rule for a page whose process ended: loaded again once, the notice for a second end
// of the same web view's page within the short while, each web view on its own.
#include <gtest/gtest.h>

#include <vector>

#include "core/page_ends.hpp"

namespace {

using casement::detail::PageEnds;
using casement::platform::PageEnd;
using casement::platform::PageEndAnswer;
using casement::platform::PageEndReason;
using Action = PageEndAnswer::Action;
using std::chrono::milliseconds;

struct Step {
  PageEnd end;
  milliseconds at;  // since the first end
  Action expected;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class Rule : public testing::TestWithParam<Case> {};

TEST_P(Rule, DecidesEachEnd) {
  PageEnds rule;
  const auto start = PageEnds::Clock::now();
  for (const Step& step : GetParam().steps) {
    const PageEndAnswer answer = rule.decide(step.end, start + step.at);
    EXPECT_EQ(answer.action, step.expected) << "at " << step.at.count() << " ms";
    // The texts come with every answer, so a backend that cannot reload can show them.
    EXPECT_FALSE(answer.heading.empty());
    EXPECT_EQ(answer.reload_label, "Reload");
  }
}

const PageEnd kMain{1, 0, PageEndReason::Crashed};
const PageEnd kOther{2, 0, PageEndReason::Crashed};
const PageEnd kPopup{0, 7, PageEndReason::OutOfMemory};
const PageEnd kEngine{1, 0, PageEndReason::EngineGone};

INSTANTIATE_TEST_SUITE_P(
    Ends, Rule,
    testing::Values(
        Case{"OnceReloads", {{kMain, milliseconds(0), Action::Reload}}},
        Case{"TwiceSoonShowsTheNotice",
             {{kMain, milliseconds(0), Action::Reload},
              {kMain, milliseconds(9999), Action::Notice},
              // Counted from the last end, which the notice's Reload followed.
              {kMain, milliseconds(15000), Action::Notice}}},
        Case{"TwiceAfterTheWhileReloads",
             {{kMain, milliseconds(0), Action::Reload},
              {kMain, milliseconds(10000), Action::Reload},
              {kMain, milliseconds(30000), Action::Reload}}},
        Case{"EachWebViewOnItsOwn",
             {{kMain, milliseconds(0), Action::Reload},
              {kOther, milliseconds(10), Action::Reload},
              {kPopup, milliseconds(20), Action::Reload},
              {kPopup, milliseconds(30), Action::Notice},
              {kMain, milliseconds(40), Action::Notice}}},
        Case{"AnyReasonCountsForTheSameView",
             {{kMain, milliseconds(0), Action::Reload},
              {kEngine, milliseconds(100), Action::Notice}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageEndsRule, AClosedWindowsHistoryGoesWithIt) {
  PageEnds rule;
  const auto now = PageEnds::Clock::now();
  EXPECT_EQ(rule.decide(kMain, now).action, Action::Reload);
  rule.forget(kMain.window);
  EXPECT_EQ(rule.decide(kMain, now + milliseconds(10)).action, Action::Reload);
}

TEST(PageEndsRule, TheNoticeSaysWhatHappened) {
  const auto crashed = casement::detail::page_end_notice(PageEndReason::Crashed);
  const auto memory = casement::detail::page_end_notice(PageEndReason::OutOfMemory);
  const auto engine = casement::detail::page_end_notice(PageEndReason::EngineGone);
  EXPECT_EQ(crashed.heading, "This page stopped working");
  EXPECT_EQ(memory.heading, "This page ran out of memory");
  EXPECT_EQ(engine.heading, "The web engine stopped");
  for (const auto& n : {crashed, memory, engine}) EXPECT_EQ(n.action, Action::Notice);
}

}  // namespace
