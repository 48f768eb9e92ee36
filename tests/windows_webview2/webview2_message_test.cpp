#include "backends/windows/webview2_message.h"

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/windows/webview2_com.h"
#include "backends/windows/wide_text.h"

namespace tandemo_helper {
namespace {

// The calling view of window `label` while it shows `url`, as the window's page policy keeps it.
std::shared_ptr<CallingPage> chat_window_page(const char* label, std::optional<std::string> url,
                                              std::function<void()> begin_drag = {}) {
  auto page =
      std::make_shared<CallingPage>(label, is_local_page_url, nullptr, std::move(begin_drag));
  page->page_shown(url);
  return page;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// How many fake COM objects are alive: each test ends with none, so no handler keeps its frame.
std::atomic<int> live_objects{0};

template <typename Interface>
class FakeComObject : public Interface {
 public:
  FakeComObject() { ++live_objects; }
  virtual ~FakeComObject() { --live_objects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr)
      return E_POINTER;
    *object = answers(iid) ? static_cast<Interface*>(this) : nullptr;
    if (*object == nullptr)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0)
      delete this;
    return left;
  }

 protected:
  virtual bool answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

LPWSTR co_string(const std::string& text) {
  const std::wstring wide = to_wide(text);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy);
  return copy;
}

// A message as WebView2 hands it over: a string, or JSON of another kind.
class FakeMessageArgs final : public FakeComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::string source, std::optional<std::string> text)
      : source_(std::move(source)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = co_string(text_ ? "\"" + *text_ + "\"" : "{\"not\":\"a string\"}");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = nullptr;
    if (!text_)
      return E_INVALIDARG;
    *value = co_string(*text_);
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_IUnknown) ||
           IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }
  std::string source_;
  std::optional<std::string> text_;
};

class FakeFrameCreatedArgs final : public FakeComObject<ICoreWebView2FrameCreatedEventArgs> {
 public:
  explicit FakeFrameCreatedArgs(ICoreWebView2Frame* frame) : frame_(frame) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) override {
    frame_->AddRef();
    *value = frame_;
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2FrameCreatedEventArgs);
  }
  ICoreWebView2Frame* frame_;
};

#define TANDEMO_NOT_USED(name, ...)                      \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
    return E_NOTIMPL;                                    \
  }

// A frame keeping the handlers it is given, as the runtime does until the frame goes, and the
// texts posted to it. `nests` says whether it reports the frames it makes (ICoreWebView2Frame7,
// which older runtimes lack).
class FakeFrame final : public FakeComObject<ICoreWebView2Frame7> {
 public:
  explicit FakeFrame(bool nests = true) : nests_(nests) {}

  // Raises the frame's message event, as its document's postMessage would.
  void post_from_page(const std::string& source, std::optional<std::string> text) {
    ASSERT_TRUE(message_handler_);
    auto args = ComRef<FakeMessageArgs>::adopt(new FakeMessageArgs(source, std::move(text)));
    message_handler_->Invoke(this, args.get());
  }
  // Raises the frame's child-frame event with `child`.
  void make_child(FakeFrame* child) {
    ASSERT_TRUE(child_handler_);
    auto args = ComRef<FakeFrameCreatedArgs>::adopt(new FakeFrameCreatedArgs(child));
    child_handler_->Invoke(this, args.get());
  }
  bool listened_to() const { return static_cast<bool>(message_handler_); }
  bool children_listened_to() const { return static_cast<bool>(child_handler_); }
  // Drops the handlers, as the runtime does when the frame goes.
  void destroyed() {
    message_handler_.reset();
    child_handler_.reset();
  }

  std::vector<std::string> posted;

  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    message_handler_ = ComRef<ICoreWebView2FrameWebMessageReceivedEventHandler>::retain(handler);
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* handler,
                   EventRegistrationToken* token) override {
    child_handler_ = ComRef<ICoreWebView2FrameChildFrameCreatedEventHandler>::retain(handler);
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    posted.push_back(from_wide(text));
    return S_OK;
  }

  TANDEMO_NOT_USED(get_Name, LPWSTR*)
  TANDEMO_NOT_USED(add_NameChanged, ICoreWebView2FrameNameChangedEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_NameChanged, EventRegistrationToken)
  TANDEMO_NOT_USED(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32, LPCWSTR*)
  TANDEMO_NOT_USED(RemoveHostObjectFromScript, LPCWSTR)
  TANDEMO_NOT_USED(add_Destroyed, ICoreWebView2FrameDestroyedEventHandler*, EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_Destroyed, EventRegistrationToken)
  TANDEMO_NOT_USED(IsDestroyed, BOOL*)
  TANDEMO_NOT_USED(add_NavigationStarting, ICoreWebView2FrameNavigationStartingEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_NavigationStarting, EventRegistrationToken)
  TANDEMO_NOT_USED(add_ContentLoading, ICoreWebView2FrameContentLoadingEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_ContentLoading, EventRegistrationToken)
  TANDEMO_NOT_USED(add_NavigationCompleted, ICoreWebView2FrameNavigationCompletedEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_NavigationCompleted, EventRegistrationToken)
  TANDEMO_NOT_USED(add_DOMContentLoaded, ICoreWebView2FrameDOMContentLoadedEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_DOMContentLoaded, EventRegistrationToken)
  TANDEMO_NOT_USED(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
  TANDEMO_NOT_USED(PostWebMessageAsJson, LPCWSTR)
  TANDEMO_NOT_USED(remove_WebMessageReceived, EventRegistrationToken)
  TANDEMO_NOT_USED(add_PermissionRequested, ICoreWebView2FramePermissionRequestedEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_PermissionRequested, EventRegistrationToken)
  TANDEMO_NOT_USED(PostSharedBufferToScript, ICoreWebView2SharedBuffer*,
                   COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR)
  TANDEMO_NOT_USED(get_FrameId, UINT32*)
  TANDEMO_NOT_USED(add_ScreenCaptureStarting, ICoreWebView2FrameScreenCaptureStartingEventHandler*,
                   EventRegistrationToken*)
  TANDEMO_NOT_USED(remove_ScreenCaptureStarting, EventRegistrationToken)
  TANDEMO_NOT_USED(remove_FrameCreated, EventRegistrationToken)

 private:
  bool answers(REFIID iid) const override {
    for (const IID* known : {&IID_IUnknown, &IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2,
                             &IID_ICoreWebView2Frame3, &IID_ICoreWebView2Frame4,
                             &IID_ICoreWebView2Frame5, &IID_ICoreWebView2Frame6}) {
      if (IsEqualIID(iid, *known))
        return true;
    }
    return nests_ && IsEqualIID(iid, IID_ICoreWebView2Frame7);
  }

  bool nests_;
  ComRef<ICoreWebView2FrameWebMessageReceivedEventHandler> message_handler_;
  ComRef<ICoreWebView2FrameChildFrameCreatedEventHandler> child_handler_;
};

#undef TANDEMO_NOT_USED
#pragma GCC diagnostic pop

// Admits everything and records who asked: whatever reaches it got past the sender's check.
class RecordingRouter final : public CommandRouter {
 public:
  Result<void> admit(std::string_view, std::string_view, const CallingContext&) const override {
    ++admitted;
    return {};
  }
  bool dispatch(CommandCall&& call) override {
    call.reply(CommandReply::success(nullptr));
    return true;
  }
  mutable int admitted = 0;
};

constexpr const char* kChat = "https://chat.example/chat";
const std::string kCall = R"({"token":"t","reply":1,"request":"{\"id\":1,\"command\":\"x\"}"})";

// What the shell's listener delivers, collected; the UI thread is the test's own.
struct Delivered {
  std::vector<std::shared_ptr<WebMessageSender>> senders;
  MessageDelivery deliver() {
    return [this](std::shared_ptr<WebMessageSender> sender) { senders.push_back(sender); };
  }
  static UiPoster on_ui() {
    return [](std::function<void()> step) { step(); };
  }
};

class WebView2MessagesTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(live_objects.load(), 0) << "a COM object was kept alive"; }
};

TEST_F(WebView2MessagesTest, TheTopDocumentsMessageReachesTheChannelWithItsSourceAndText) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    int admitted;
    size_t replies;
  };
  const std::vector<Case> cases = {
      {"a request", kCall, 1, 1},
      {"a message that is no string", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> replies;
    RecordingRouter router;
    {
      auto args =
          ComRef<FakeMessageArgs>::adopt(new FakeMessageArgs("https://chat.example/x", c.text));
      auto message = std::make_shared<WebView2Message>(
          args.get(), true, [&replies](std::string text) { replies.push_back(text); });
      EXPECT_TRUE(message->top_frame());
      EXPECT_EQ(message->source(), "https://chat.example/x");
      EXPECT_EQ(message->text(), c.text);
      receive_web_message(&router, message, chat_window_page("main", kChat));
    }
    EXPECT_EQ(router.admitted, c.admitted);
    EXPECT_EQ(replies.size(), c.replies);
  }
}

struct FrameCase {
  const char* name;
  int depth;  // 1: a frame of the top document; 2: a frame inside that one
  std::string source;
};

TEST_F(WebView2MessagesTest, EveryFramesMessageMeetsTheChannelAsASubFramesAndIsRefused) {
  const std::vector<FrameCase> cases = {
      {"a frame on the page's own origin", 1, "https://chat.example/frame"},
      {"a frame on another origin", 1, "https://ads.example/frame"},
      {"a frame inside a frame, on the page's origin", 2, "https://chat.example/inner"},
      {"a frame inside a frame, on another origin", 2, "https://ads.example/inner"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Delivered delivered;
    RecordingRouter router;
    {
      auto outer = ComRef<FakeFrame>::adopt(new FakeFrame);
      listen_to_frame_messages(outer.get(), delivered.deliver(), Delivered::on_ui());
      FakeFrame* sender = outer.get();
      ComRef<FakeFrame> inner;
      if (c.depth == 2) {
        inner = ComRef<FakeFrame>::adopt(new FakeFrame);
        outer->make_child(inner.get());
        sender = inner.get();
      }
      ASSERT_TRUE(sender->listened_to());
      sender->post_from_page(c.source, kCall);

      ASSERT_EQ(delivered.senders.size(), 1u);
      EXPECT_FALSE(delivered.senders[0]->top_frame());
      EXPECT_EQ(delivered.senders[0]->source(), c.source);
      EXPECT_EQ(delivered.senders[0]->text(), kCall);
      for (const std::shared_ptr<WebMessageSender>& message : delivered.senders)
        receive_web_message(&router, message, chat_window_page("main", kChat));
      EXPECT_EQ(router.admitted, 0);
      EXPECT_TRUE(sender->posted.empty());
      delivered.senders.clear();
      outer->destroyed();
      if (inner)
        inner->destroyed();
    }
  }
}

TEST_F(WebView2MessagesTest, AFramesReplyGoesBackToThatFrameOnTheUiThread) {
  Delivered delivered;
  std::vector<std::function<void()>> ui_steps;
  auto frame = ComRef<FakeFrame>::adopt(new FakeFrame);
  listen_to_frame_messages(frame.get(), delivered.deliver(),
                           [&ui_steps](std::function<void()> step) { ui_steps.push_back(step); });
  frame->post_from_page("https://chat.example/frame", kCall);
  ASSERT_EQ(delivered.senders.size(), 1u);
  delivered.senders[0]->post_reply("answer ☃");
  EXPECT_TRUE(frame->posted.empty()) << "posted off the UI thread";
  ASSERT_EQ(ui_steps.size(), 1u);
  ui_steps[0]();
  EXPECT_EQ(frame->posted, std::vector<std::string>{"answer ☃"});
  ui_steps.clear();
  delivered.senders.clear();
  frame->destroyed();
}

TEST_F(WebView2MessagesTest, AFrameOfAnOlderRuntimeIsListenedToWithoutItsChildren) {
  Delivered delivered;
  auto frame = ComRef<FakeFrame>::adopt(new FakeFrame(/*nests=*/false));
  listen_to_frame_messages(frame.get(), delivered.deliver(), Delivered::on_ui());
  EXPECT_TRUE(frame->listened_to());
  EXPECT_FALSE(frame->children_listened_to());
  frame->post_from_page("https://ads.example/", kCall);
  ASSERT_EQ(delivered.senders.size(), 1u);
  EXPECT_FALSE(delivered.senders[0]->top_frame());
  delivered.senders.clear();
  frame->destroyed();
}

}  // namespace
}  // namespace tandemo_helper
