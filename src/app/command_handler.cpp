#include "app/command_handler.h"

#include "bridge/trusted_page.h"

namespace tandemo_helper {

CommandHandler::CommandHandler(AppState& state, TaskRuntime& runtime, const CommandBodies& bodies)
    : dispatcher_(program_commands(state, bodies), runtime,
                  [&state](const CallingWebView& webview) {
                    return is_trusted_page(webview, state.base_url);
                  }) {}

}  // namespace tandemo_helper
