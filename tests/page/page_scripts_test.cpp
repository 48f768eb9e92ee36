/*
 * Replays sequences of page-load events on a PageScripts object and checks which scripts reach its
 * callback, and in which order. A row pairs the events with the scripts expected to run. The loop
 * builds a new object and a new list for a row, so nothing carries over to the next, and turns an
 * event into one call. The list is compared after the last event, so a script still waiting then
 * counts as not run.
 */
#include "page/page_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemo_helper {
namespace {

// What the engine does to a window's page, as its web view reports it, and scripts handed over
// in between.
enum class Step { kEval, kCommit, kFinish, kFail, kLost };

struct Event {
  Step step;
  const char* script = "";
};

struct ScriptCase {
  const char* name;
  std::vector<Event> events;
  std::vector<std::string> ran;  // the scripts the engine got, in order
};

Event eval(const char* script) {
  return {Step::kEval, script};
}
constexpr Event kCommit{Step::kCommit};
constexpr Event kFinish{Step::kFinish};
constexpr Event kFail{Step::kFail};
constexpr Event kLost{Step::kLost};

TEST(PageScripts, ScriptsRunInTheLoadedPageTheyWereHandedTo) {
  // Two rows end alike in kFail, kFinish, eval("b") with different results. With no commit before
  // them, the finish loads nothing, and "b" still waits when the row ends. After a commit, the
  // finish does mark the page as loaded, and "b" runs at once.
  const std::vector<ScriptCase> cases = {
      {"before the first page commits, scripts wait for it, in order",
       {eval("a"), eval("b"), kCommit, eval("c"), kFinish},
       {"a", "b", "c"}},
      {"nothing runs before the page has loaded", {eval("a"), kCommit}, {}},
      {"a loaded page runs a script at once", {kCommit, kFinish, eval("a")}, {"a"}},
      {"a load that starts but has not committed leaves the loaded page",
       {kCommit, kFinish, eval("a"), kFail, eval("b")},
       {"a", "b"}},
      {"the next page's scripts wait for it",
       {kCommit, kFinish, kCommit, eval("a"), kFinish},
       {"a"}},
      {"a page replaced before it loaded takes its scripts with it",
       {kCommit, eval("a"), kCommit, kFinish, eval("b")},
       {"b"}},
      {"the first page failing drops what waited for it",
       {eval("a"), kFail, kFinish, eval("b")},
       {}},
      {"a page failing after it committed drops what waited for it",
       {kCommit, eval("a"), kFail, kFinish, eval("b")},
       {"b"}},
      {"a crash drops what waited, and the reloaded page gets none of it",
       {kCommit, eval("a"), kLost, eval("b"), kCommit, kFinish, eval("c")},
       {"c"}},
      {"after a crash of a loaded page, scripts wait for the page loaded again",
       {kCommit, kFinish, kLost, kCommit, eval("a"), kFinish},
       {"a"}},
      {"a second finish runs nothing twice", {eval("a"), kCommit, kFinish, kFinish}, {"a"}},
  };
  for (const ScriptCase& c : cases) {
    std::vector<std::string> ran;
    // The callback gets a view, so the text is copied into a string of its own and stays valid
    // until the comparison.
    PageScripts scripts([&](std::string_view script) { ran.emplace_back(script); });
    for (const Event& event : c.events) {
      switch (event.step) {
        case Step::kEval:
          scripts.eval(event.script);
          break;
        case Step::kCommit:
          scripts.document_committed();
          break;
        case Step::kFinish:
          scripts.load_finished();
          break;
        case Step::kFail:
          scripts.load_failed();
          break;
        case Step::kLost:
          scripts.document_lost();
          break;
      }
    }
    EXPECT_EQ(ran, c.ran) << c.name;
  }
}

}  // namespace
}  // namespace tandemo_helper
