#include "backends/linux/gtk_web_window.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "backends/linux/command_channel.h"
#include "backends/linux/gtk_shell.h"
#include "backends/linux/gtk_window_look.h"
#include "backends/linux/lean_web_settings.h"
#include "backends/linux/local_scheme.h"
#include "backends/linux/page_answer_watch.h"
#include "backends/linux/save_dialog.h"
#include "backends/linux/web_view_children.h"
#include "backends/linux/window_handle.h"

namespace tandemo_helper {
namespace {

Error window_gone() {
  return make_error("the window is gone");
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  return disposition != nullptr && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

// Engines give null where they have no URL.
MaybeUrl maybe(const char* url) {
  return url != nullptr ? MaybeUrl(url) : std::nullopt;
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkShell& shell, WindowOptions options)
    : shell_(shell),
      options_(std::move(options)),
      host_(std::make_shared<GtkHostWindow>(
          options_, shell.indicator_stack(),
          GtkHostWindowEvents{[this] { on_host_destroyed(); }, [this] { report_lost(); }})),
      policy_(PageRules{options_.navigation_filter, options_.is_service_url,
                        options_.on_page_load_started},
              options_.content.kind == WindowContent::Kind::kAppPage
                  ? local_page_url(options_.content.location)
                  : options_.content.location),
      scripts_([this](std::string_view script) {
        webkit_web_view_evaluate_javascript(view_.get(), script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }) {}

GtkWebWindow::~GtkWebWindow() {
  if (download_context_ && download_handler_ != 0)
    g_signal_handler_disconnect(download_context_.get(), download_handler_);
  if (content_)
    g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (view_)
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

Result<void> GtkWebWindow::build(WebKitWebView* related) {
  // A banner that XWayland was to hold but cannot is not built: placed and stacked by the
  // compositor, it would be no banner in reach.
  if (options_.role == WindowRole::kIndicatorBanner && XWaylandOverlay::serves_this_display() &&
      !XWaylandOverlay::hold())
    return make_error("no XWayland to show the banner on");
  // The window's one calling view, which the command channel hands to every call.
  calling_page_ = std::make_shared<CallingPage>(
      options_.label, is_local_page_url, options_.is_service_url,
      [weak = weak_from_this()] {
        if (std::shared_ptr<GtkWebWindow> dragged = weak.lock())
          dragged->begin_move_drag();
      },
      ui_thread_of(shell_));
  policy_.set_calling_page(calling_page_);
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  CommandChannel::install(content_.get());
  for (const std::string& source : options_.top_frame_scripts) {
    Handle<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }
  g_signal_connect(content_.get(),
                   (std::string("script-message-with-reply-received::") + kChannelHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  g_signal_connect(content_.get(),
                   (std::string("script-message-received::") + kSendHandler).c_str(),
                   G_CALLBACK(on_script_send), this);

  // A related view shares its web process: the program's own small pages need only one.
  GtkWidget* view = related != nullptr
                        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", content_.get(), nullptr))
                        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                  webkit_web_context_get_default(),
                                                  "user-content-manager", content_.get(), nullptr));
  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(view));
  if (!view_)
    return make_error("cannot create the web view");
  host_->build(view, shell_.application());
  // The web process composites for the program's own (Wayland) display; a view on XWayland is
  // drawn by this process instead.
  if (!shows_app_page() || host_->on_xwayland())
    apply_lean_web_view_settings(webkit_web_view_get_settings(view_.get()));
  if (std::optional<GdkRGBA> background = content_background(options_))
    webkit_web_view_set_background_color(view_.get(), &*background);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (options_.on_unresponsive) {
    // Told from the event loop, and only while the window is still the one of its label.
    answer_watch_ = std::make_unique<PageAnswerWatch>(view_.get(), [this] {
      (void)shell_.post([weak = weak_from_this()] {
        std::shared_ptr<GtkWebWindow> self = weak.lock();
        if (self && self->alive() && self->shell_.window(self->label()).get() == self.get())
          self->options_.on_unresponsive();
      });
    });
  }
  // Downloads are announced by the web context that all views share.
  download_context_ =
      GObjectPtr<WebKitWebContext>::retain(webkit_web_view_get_context(view_.get()));
  download_handler_ = g_signal_connect(download_context_.get(), "download-started",
                                       G_CALLBACK(on_download_started), this);

  const std::string uri = options_.content.kind == WindowContent::Kind::kAppPage
                              ? local_page_url(options_.content.location)
                              : options_.content.location;
  webkit_web_view_load_uri(view_.get(), uri.c_str());

  gtk_widget_show(view);
  if (options_.visible)
    (void)host_->show();
  return {};
}

Result<void> GtkWebWindow::dismiss() {
  if (Result<void> withdrawn = host_->withdraw(); !withdrawn)
    return withdrawn;
  shell_.retire(shared_from_this());
  return {};
}

Result<void> GtkWebWindow::eval(std::string_view script) {
  if (!alive())
    return window_gone();
  scripts_.eval(script);
  return {};
}

Result<void> GtkWebWindow::load_url(std::string_view url) {
  if (!alive())
    return window_gone();
  const std::string text(url);
  webkit_web_view_load_uri(view_.get(), text.c_str());
  return {};
}

void GtkWebWindow::export_handle(std::function<void(std::string handle)> done) {
  if (!alive()) {
    done({});
    return;
  }
  export_window_handle(GTK_WIDGET(host_->gtk_window()), std::move(done));
}

std::optional<std::string> GtkWebWindow::url() const {
  if (!alive())
    return std::nullopt;
  if (policy_.shown_url())
    return policy_.shown_url();
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (uri == nullptr)
    return std::nullopt;
  return std::string(uri);
}

void GtkWebWindow::on_host_destroyed() {
  policy_.window_gone();
  // The toplevel's handlers run before its children are destroyed: the view is still whole.
  if (view_)
    release_internal_children(GTK_WIDGET(view_.get()));
  // The registry may hold the last reference; keep this object until the handler returns.
  std::shared_ptr<GtkWebWindow> keep = shared_from_this();
  shell_.forget_window(this);
}

void GtkWebWindow::report_lost() {
  if (lost_reported_ || !options_.on_lost)
    return;
  lost_reported_ = true;
  // Not from inside the engine's or GDK's handler: the creator may close windows in answer.
  (void)shell_.post([weak = weak_from_this()] {
    std::shared_ptr<GtkWebWindow> window = weak.lock();
    if (!window || !window->alive() || window->shell_.window(window->label()).get() != window.get())
      return;
    window->options_.on_lost();
  });
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    switch (window->policy_.navigation(maybe(uri),
                                       webkit_navigation_action_is_user_gesture(action) != FALSE,
                                       webkit_navigation_action_is_redirect(action) != FALSE)) {
      case NavigationAnswer::kEngineDefault:
        return FALSE;
      case NavigationAnswer::kAllow:
        webkit_policy_decision_use(decision);
        return TRUE;
      case NavigationAnswer::kRefuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const bool download =
        is_attachment(response) ||
        !webkit_response_policy_decision_is_mime_type_supported(response_decision);
    const bool main_frame =
        webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
    const char* uri = main_frame ? webkit_uri_response_get_uri(response) : nullptr;
    switch (window->policy_.response(maybe(uri), main_frame, download)) {
      case ResponseAnswer::kEngineDefault:
        return FALSE;
      case ResponseAnswer::kRefuse:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case ResponseAnswer::kDownload:
        webkit_policy_decision_download(decision);
        return TRUE;
    }
  }
  return FALSE;
}

void GtkWebWindow::on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                            WebKitURIRequest* request, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (resource != webkit_web_view_get_main_resource(view))
    return;
  if (window->policy_.stop_main_load(maybe(webkit_uri_request_get_uri(request))))
    webkit_web_view_stop_loading(view);
}

void GtkWebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (webkit_download_get_web_view(download) != window->view_.get())
    return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!window->policy_.download_started(maybe(uri))) {
    // Nothing the user asked for: links with a download attribute, frames, scripts.
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean GtkWebWindow::on_decide_destination(WebKitDownload* download, char* suggested_name,
                                             gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  g_signal_handlers_disconnect_by_data(download, self);
  ask_where_to_save(download, window->alive() ? window->host_->gtk_window() : nullptr,
                    suggested_name);
  return TRUE;
}

gboolean GtkWebWindow::on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                                       gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  AuthChallenge challenge;
  challenge.for_proxy = webkit_authentication_request_is_for_proxy(request) != FALSE;
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  GCharPtr origin_text(origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr);
  if (origin != nullptr)
    webkit_security_origin_unref(origin);
  if (origin_text)
    challenge.origin = std::string(origin_text.get());
  challenge.loading_url = maybe(webkit_web_view_get_uri(view));
  if (window->policy_.answers_challenge(challenge))
    return FALSE;
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                             gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  if (!window->alive())
    return;
  window->scripts_.document_lost();
  if (window->options_.on_lost) {
    // A page loaded afresh would lack what its creator has put in since; the creator decides.
    window->report_lost();
    return;
  }
  CrashAnswer answer = window->policy_.crashed(std::chrono::steady_clock::now());
  if (answer.give_up) {
    // The page keeps taking its process down: stop here with a page of our own.
    const std::string html(kPageFailedHtml);
    webkit_web_view_load_html(window->view_.get(), html.c_str(), nullptr);
    return;
  }
  webkit_web_view_load_uri(window->view_.get(), answer.url.c_str());
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      window->policy_.load_started();
      break;
    case WEBKIT_LOAD_COMMITTED:
      window->scripts_.document_committed();
      if (std::optional<std::string> instead =
              window->policy_.load_committed(maybe(webkit_web_view_get_uri(view)))) {
        webkit_web_view_load_uri(view, instead->c_str());
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      window->policy_.load_finished();
      window->scripts_.load_finished();
      break;
    default:
      break;
  }
}

void GtkWebWindow::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->policy_.address_changed(maybe(webkit_web_view_get_uri(view)));
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                      gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  // A response turned into a download, or a load cancelled or dropped by policy.
  const bool dropped =
      error != nullptr &&
      (g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
       g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
       g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER));
  window->scripts_.load_failed();
  return window->policy_.load_failed(maybe(uri), dropped) ? FALSE : TRUE;
}

gboolean GtkWebWindow::on_script_message(WebKitUserContentManager*, JSCValue* payload,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->shell_.channel().on_message(*window, payload, reply);
  return TRUE;
}

void GtkWebWindow::on_script_send(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self) {
  auto* window = static_cast<GtkWebWindow*>(self);
  window->shell_.channel().on_send(*window, webkit_javascript_result_get_js_value(result));
}

}  // namespace tandemo_helper
