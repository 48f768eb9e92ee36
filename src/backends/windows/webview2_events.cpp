#include "backends/windows/webview2_events.h"

#include <shlwapi.h>

#include <chrono>
#include <utility>

#include "backends/windows/webview2_channel.h"
#include "backends/windows/webview2_com.h"
#include "backends/windows/webview2_message.h"
#include "backends/windows/webview2_shell.h"
#include "backends/windows/webview2_window.h"
#include "backends/windows/wide_text.h"
#include "page/crash_recovery.h"
#include "url/url.h"

namespace tandemo_helper {
namespace {

// What an event asks when its window has gone: nothing, or something the answer refuses.
enum class WhenGone { kNothing, kCancel };

// A handler of `Interface`, whose event arguments are `Args`, for the view of one window: it runs
// `body(window, view, args)` while the window lives.
template <typename Interface, typename Args, WhenGone when_gone = WhenGone::kNothing, typename Body>
ComRef<Interface> window_handler(const IID& iid, std::weak_ptr<WebView2Window> weak, Body body) {
  return com_handler<Interface>(
      iid,
      [weak = std::move(weak), body = std::move(body)](ICoreWebView2* view, Args* args) -> HRESULT {
        if (std::shared_ptr<WebView2Window> window = weak.lock()) {
          body(*window, view, args);
        } else if constexpr (when_gone == WhenGone::kCancel) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
}

// The address an event's object names, where it names one.
template <typename T>
std::optional<std::string> uri_of(T* object) {
  LPWSTR uri = nullptr;
  if (object == nullptr || FAILED(object->get_Uri(&uri)))
    return std::nullopt;
  return from_wide(take_co_string(uri));
}

MaybeUrl maybe(const std::optional<std::string>& url) {
  return url ? MaybeUrl(*url) : std::nullopt;
}

// The program's own pages, answered from the shell's page loader.
void serve_app_page(WebView2Shell& shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request)
    return;
  const std::optional<std::string> uri = uri_of(request.get());
  if (!uri)
    return;
  const std::optional<std::string> path = local_page_path(*uri);
  std::optional<AppPage> page = path ? shell.pages()(*path) : std::nullopt;
  ComRef<IStream> body;
  if (page) {
    body = ComRef<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(page->bytes.data()), static_cast<UINT>(page->bytes.size())));
  }
  const std::wstring headers = page ? L"Content-Type: " + to_wide(page->mime_type)
                                    : std::wstring(L"Content-Type: text/plain");
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(shell.environment()->CreateWebResourceResponse(body.get(), page ? 200 : 404,
                                                               page ? L"OK" : L"Not Found",
                                                               headers.c_str(), response.put()))) {
    args->put_Response(response.get());
  }
}

void attach_navigation_events(ICoreWebView2* view, const std::weak_ptr<WebView2Window>& weak) {
  EventRegistrationToken token{};
  // The page the main frame is loading, from the start of its navigation to its end.
  auto loading = std::make_shared<std::optional<std::string>>();

  view->add_NavigationStarting(
      window_handler<ICoreWebView2NavigationStartingEventHandler,
                     ICoreWebView2NavigationStartingEventArgs>(
          IID_ICoreWebView2NavigationStartingEventHandler, weak,
          [loading](WebView2Window& window, ICoreWebView2*,
                    ICoreWebView2NavigationStartingEventArgs* args) {
            const std::optional<std::string> url = uri_of(args);
            BOOL user = FALSE;
            BOOL redirected = FALSE;
            args->get_IsUserInitiated(&user);
            args->get_IsRedirected(&redirected);
            // The view's own event is the top frame's: a refused page never starts loading.
            if (window.policy().navigation(maybe(url), user != FALSE, redirected != FALSE) ==
                    NavigationAnswer::kRefuse ||
                window.policy().stop_main_load(maybe(url))) {
              args->put_Cancel(TRUE);
              return;
            }
            window.policy().load_started();
            *loading = url;
          })
          .get(),
      &token);

  view->add_FrameNavigationStarting(
      window_handler<ICoreWebView2NavigationStartingEventHandler,
                     ICoreWebView2NavigationStartingEventArgs>(
          IID_ICoreWebView2NavigationStartingEventHandler, weak,
          [](WebView2Window& window, ICoreWebView2*,
             ICoreWebView2NavigationStartingEventArgs* args) {
            BOOL redirected = FALSE;
            args->get_IsRedirected(&redirected);
            if (window.policy().navigation(maybe(uri_of(args)), false, redirected != FALSE) ==
                NavigationAnswer::kRefuse) {
              args->put_Cancel(TRUE);
            }
          })
          .get(),
      &token);

  view->add_ContentLoading(
      window_handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs>(
          IID_ICoreWebView2ContentLoadingEventHandler, weak,
          [](WebView2Window& window, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
            window.scripts().document_committed();
            if (std::optional<std::string> instead =
                    window.policy().load_committed(maybe(view_source(sender)))) {
              window.navigate(*instead);
            }
          })
          .get(),
      &token);

  view->add_NavigationCompleted(
      window_handler<ICoreWebView2NavigationCompletedEventHandler,
                     ICoreWebView2NavigationCompletedEventArgs>(
          IID_ICoreWebView2NavigationCompletedEventHandler, weak,
          [loading](WebView2Window& window, ICoreWebView2* sender,
                    ICoreWebView2NavigationCompletedEventArgs* args) {
            loading->reset();
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            if (success) {
              window.policy().load_finished();
              window.scripts().load_finished();
              return;
            }
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_WebErrorStatus(&status);
            // A load the program cancelled, or one that became a download, keeps the old page.
            const bool dropped = status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
            (void)window.policy().load_failed(maybe(view_source(sender)), dropped);
            window.policy().load_finished();
            window.scripts().load_failed();
            window.scripts().load_finished();
          })
          .get(),
      &token);

  view->add_SourceChanged(
      window_handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2SourceChangedEventArgs>(
          IID_ICoreWebView2SourceChangedEventHandler, weak,
          [](WebView2Window& window, ICoreWebView2* sender,
             ICoreWebView2SourceChangedEventArgs* args) {
            BOOL new_document = TRUE;
            args->get_IsNewDocument(&new_document);
            if (!new_document)
              window.policy().address_changed(maybe(view_source(sender)));
          })
          .get(),
      &token);

  view->add_ProcessFailed(
      window_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs>(
          IID_ICoreWebView2ProcessFailedEventHandler, weak,
          [](WebView2Window& window, ICoreWebView2* sender,
             ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              // Every web view of the environment went with it: nothing the program shows
              // works any more, the safety windows included.
              window.shell().browser_process_exited();
              return;
            }
            if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
              return;
            }
            window.scripts().document_lost();
            CrashAnswer answer = window.policy().crashed(std::chrono::steady_clock::now());
            if (answer.give_up) {
              // The page keeps taking its process down: stop here with a page of our own.
              sender->NavigateToString(to_wide(std::string(kPageFailedHtml)).c_str());
              return;
            }
            window.navigate(answer.url);
          })
          .get(),
      &token);

  // A sign-in box has a realm text its author chooses and no address bar: only the service's
  // own pages, as the main frame loads them, get one.
  if (auto challenges =
          ComRef<ICoreWebView2>::retain(view).query<ICoreWebView2_10>(IID_ICoreWebView2_10)) {
    challenges->add_BasicAuthenticationRequested(
        window_handler<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                       ICoreWebView2BasicAuthenticationRequestedEventArgs, WhenGone::kCancel>(
            IID_ICoreWebView2BasicAuthenticationRequestedEventHandler, weak,
            [loading](WebView2Window& window, ICoreWebView2* sender,
                      ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
              std::optional<std::string> origin;
              if (std::optional<std::string> uri = uri_of(args)) {
                if (Result<Url> url = Url::parse(*uri); url && url->has_tuple_origin())
                  origin = url->origin();
              }
              const std::optional<std::string> loaded = *loading ? *loading : view_source(sender);
              if (!window.policy().answers_challenge(AuthChallenge{false, origin, maybe(loaded)}))
                args->put_Cancel(TRUE);
            })
            .get(),
        &token);
  }
}

void attach_download_events(ICoreWebView2* view, const std::weak_ptr<WebView2Window>& weak) {
  EventRegistrationToken token{};
  // No pop-up windows: the service opens outside links through the program's opener.
  view->add_NewWindowRequested(
      com_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);

  if (auto downloads =
          ComRef<ICoreWebView2>::retain(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    downloads->add_DownloadStarting(
        window_handler<ICoreWebView2DownloadStartingEventHandler,
                       ICoreWebView2DownloadStartingEventArgs, WhenGone::kCancel>(
            IID_ICoreWebView2DownloadStartingEventHandler, weak,
            [](WebView2Window& window, ICoreWebView2*,
               ICoreWebView2DownloadStartingEventArgs* args) {
              ComRef<ICoreWebView2DownloadOperation> operation;
              args->get_DownloadOperation(operation.put());
              // WebView2 reports a download once it is one: the main frame's response rule
              // and the one download it lets through are asked together.
              const std::optional<std::string> url = uri_of(operation.get());
              const bool allowed =
                  window.policy().response(maybe(url), true, true) == ResponseAnswer::kDownload &&
                  window.policy().download_started(maybe(url));
              if (!allowed)
                args->put_Cancel(TRUE);
            })
            .get(),
        &token);
  }
}

void attach_message_events(ICoreWebView2* view, const std::weak_ptr<WebView2Window>& weak,
                           WebView2Shell& shell) {
  EventRegistrationToken token{};
  // Every message goes to the channel, whichever document sent it: the channel decides.
  UiPoster on_ui = [&shell](std::function<void()> step) {
    if (shell.on_ui_thread())
      return step();
    (void)shell.post(std::move(step));
  };
  MessageDelivery deliver = [weak](std::shared_ptr<WebMessageSender> sender) {
    std::shared_ptr<WebView2Window> window = weak.lock();
    if (!window)
      return;
    receive_web_message(window->shell().router(), std::move(sender), window->calling_page());
  };
  // The view raises its top document's messages; its frames raise theirs on their own objects.
  view->add_WebMessageReceived(
      com_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [weak, deliver, on_ui](ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto reply = [weak, on_ui](std::string text) {
              on_ui([weak, wide = to_wide(text)] {
                if (std::shared_ptr<WebView2Window> target = weak.lock())
                  target->post_to_page(wide);
              });
            };
            deliver(std::make_shared<WebView2Message>(args, /*top_frame=*/true, std::move(reply)));
            return S_OK;
          })
          .get(),
      &token);
  if (auto frames =
          ComRef<ICoreWebView2>::retain(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    frames->add_FrameCreated(
        com_handler<ICoreWebView2FrameCreatedEventHandler>(
            IID_ICoreWebView2FrameCreatedEventHandler,
            [deliver, on_ui](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) -> HRESULT {
              ComRef<ICoreWebView2Frame> frame;
              if (SUCCEEDED(args->get_Frame(frame.put())) && frame)
                listen_to_frame_messages(frame.get(), deliver, on_ui);
              return S_OK;
            })
            .get(),
        &token);
  }
}

}  // namespace

std::optional<std::string> view_source(ICoreWebView2* view) {
  LPWSTR source = nullptr;
  if (view == nullptr || FAILED(view->get_Source(&source)))
    return std::nullopt;
  return from_wide(take_co_string(source));
}

void attach_webview2_events(ICoreWebView2* view, const std::shared_ptr<WebView2Window>& window) {
  const std::weak_ptr<WebView2Window> weak = window;
  attach_navigation_events(view, weak);
  attach_download_events(view, weak);
  attach_message_events(view, weak, window->shell());
  if (window->shows_app_page()) {
    EventRegistrationToken token{};
    view->add_WebResourceRequested(window_handler<ICoreWebView2WebResourceRequestedEventHandler,
                                                  ICoreWebView2WebResourceRequestedEventArgs>(
                                       IID_ICoreWebView2WebResourceRequestedEventHandler, weak,
                                       [](WebView2Window& owner, ICoreWebView2*,
                                          ICoreWebView2WebResourceRequestedEventArgs* args) {
                                         serve_app_page(owner.shell(), args);
                                       })
                                       .get(),
                                   &token);
  }
}

}  // namespace tandemo_helper
