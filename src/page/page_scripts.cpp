#include "page/page_scripts.h"

#include <utility>

namespace tandemo_helper {

void PageScripts::eval(std::string_view script) {
  if (loaded_) {
    run_(script);
    return;
  }
  waiting_.emplace_back(script);
}

void PageScripts::document_committed() {
  // The first page is the one that scripts handed over since the window was made were meant for;
  // after it, a new document is another page than the one anything waiting was written for.
  if (had_page_)
    drop_waiting();
  had_page_ = true;
  loaded_ = false;
}

void PageScripts::load_finished() {
  if (!had_page_ || loaded_)
    return;
  loaded_ = true;
  for (const std::string& script : std::exchange(waiting_, {}))
    run_(script);
}

void PageScripts::load_failed() {
  // A load that failed before it committed leaves a loaded page where it was: nothing waits then.
  if (!loaded_)
    drop_waiting();
}

void PageScripts::document_lost() {
  drop_waiting();
  had_page_ = true;
  loaded_ = false;
}

}  // namespace tandemo_helper
