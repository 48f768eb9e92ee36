#include "backends/windows/webview2_message.h"

#include <utility>

#include "backends/windows/webview2_com.h"
#include "backends/windows/wide_text.h"

namespace tandemo_helper {
namespace {

// A reply to the frame that sent a message. The frame is held only as long as the message is:
// a handler that kept it would keep the frame's own handlers, and so itself, alive.
WebView2Message::Reply reply_to_frame(ICoreWebView2Frame* sender, UiPoster on_ui) {
  auto frame = ComRef<ICoreWebView2Frame>::retain(sender).query<ICoreWebView2Frame2>(
      IID_ICoreWebView2Frame2);
  return [frame = std::move(frame), on_ui = std::move(on_ui)](std::string text) {
    if (!frame)
      return;
    on_ui([frame, wide = to_wide(text)] { frame->PostWebMessageAsString(wide.c_str()); });
  };
}

}  // namespace

WebView2Message::WebView2Message(ICoreWebView2WebMessageReceivedEventArgs* args, bool top_frame,
                                 Reply reply)
    : top_frame_(top_frame), reply_(std::move(reply)) {
  LPWSTR source = nullptr;
  if (SUCCEEDED(args->get_Source(&source)))
    source_ = from_wide(take_co_string(source));
  // Fails for anything but a string: the channel reads no other kind of message.
  LPWSTR text = nullptr;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&text)))
    text_ = from_wide(take_co_string(text));
}

void listen_to_frame_messages(ICoreWebView2Frame* frame, MessageDelivery deliver, UiPoster on_ui) {
  auto listened = ComRef<ICoreWebView2Frame>::retain(frame);
  EventRegistrationToken token{};
  if (auto messages = listened.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2)) {
    messages->add_WebMessageReceived(
        com_handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
            IID_ICoreWebView2FrameWebMessageReceivedEventHandler,
            [deliver, on_ui](ICoreWebView2Frame* sender,
                             ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
              deliver(std::make_shared<WebView2Message>(args, /*top_frame=*/false,
                                                        reply_to_frame(sender, on_ui)));
              return S_OK;
            })
            .get(),
        &token);
  }
  // The view reports only the frames of its top document; each frame reports its own.
  if (auto parent = listened.query<ICoreWebView2Frame7>(IID_ICoreWebView2Frame7)) {
    parent->add_FrameCreated(
        com_handler<ICoreWebView2FrameChildFrameCreatedEventHandler>(
            IID_ICoreWebView2FrameChildFrameCreatedEventHandler,
            [deliver, on_ui](ICoreWebView2Frame*,
                             ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
              ComRef<ICoreWebView2Frame> child;
              if (SUCCEEDED(args->get_Frame(child.put())) && child)
                listen_to_frame_messages(child.get(), deliver, on_ui);
              return S_OK;
            })
            .get(),
        &token);
  }
}

}  // namespace tandemo_helper
