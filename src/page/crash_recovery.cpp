#include "page/crash_recovery.h"

namespace tandemo_helper {

const std::string_view kPageFailedHtml = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Tandemo</title></head>
<body style="font-family: sans-serif; margin: 3em;">
<h1>The page stopped working</h1>
<p>The page stopped working several times in a row. Quit Tandemo and start it again.</p>
</body></html>
)HTML";

bool CrashRecovery::may_reload(Clock::time_point now) {
  while (!reloads_.empty() && now - reloads_.front() > kRecoveryWindow)
    reloads_.pop_front();
  if (reloads_.size() >= kMaxQuickRecoveries)
    return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace tandemo_helper
