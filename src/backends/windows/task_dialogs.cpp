#include "backends/windows/task_dialogs.h"

// commctrl.h builds on the types of windows.h, so the order matters.
#include <windows.h>

#include <commctrl.h>

#include <thread>

#include "backends/windows/message_window.h"
#include "backends/windows/wide_text.h"

namespace tandemo_helper {
namespace {

constexpr int kAffirmativeId = 100;
constexpr int kNegativeId = 101;

}  // namespace

void TaskDialogs::show(const MessageDialogRequest& request, Answer answer) {
  std::thread([ui = &ui_, request, answer = std::move(answer)]() mutable {
    const std::wstring title = to_wide(request.title);
    const std::wstring text = to_wide(request.text);
    const std::wstring affirmative = to_wide(request.affirmative_button);
    const std::wstring negative = to_wide(request.negative_button);
    const TASKDIALOG_BUTTON buttons[] = {{kAffirmativeId, affirmative.c_str()},
                                         {kNegativeId, negative.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_SIZE_TO_CONTENT;
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kAffirmativeId;
    int chosen = 0;
    // Without the dialog there is no answer at all: the callback is dropped.
    if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)))
      return;
    // Closing the box (Escape, the close button) gives IDCANCEL: not the affirmative answer.
    ui->post([answer = std::move(answer), affirmative = chosen == kAffirmativeId] {
      answer(affirmative);
    });
  }).detach();
}

}  // namespace tandemo_helper
