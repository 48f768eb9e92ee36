/*
 * Shows a page in a GTK window and drives it synchronously from the test's thread. WebKit and GTK
 * deliver loads, script results and drawing through the main loop, so the waits here go through
 * run_until, which turns the default context until a condition holds or 30 seconds pass. The
 * constructor returns after the load or the time-out, and loaded() tells the two apart. Input is
 * built as GDK events and handed straight to GTK, with a short pump after each event so that the
 * page can react before the next.
 */
#include "page_view.h"

#include <chrono>

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

// The iteration does not block, so the deadline is tested even when no event arrives, and the 1 ms
// sleep keeps the loop from spinning. Running out of time is not reported: the caller has to look
// at its own condition afterwards.
template <typename Done>
void run_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

struct Evaluation {
  bool done = false;
  std::string result;
};

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<Evaluation*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    evaluation->result = std::string("error: ") + (error ? error->message : "unknown");
    if (error)
      g_error_free(error);
  } else {
    // Undefined has no JSON form, so it is told apart before the conversion.
    if (jsc_value_is_undefined(value)) {
      evaluation->result = "undefined";
    } else {
      char* json = jsc_value_to_json(value, 0);
      evaluation->result = json ? json : "undefined";
      g_free(json);
    }
    g_object_unref(value);
  }
  // Set last, on success and failure alike, because eval() stops waiting as soon as it sees this
  // flag.
  evaluation->done = true;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED)
    *static_cast<bool*>(data) = true;
}

}  // namespace

PageView::PageView(const std::string& page, int width, int height, const std::string& prelude) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(prelude.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  // The view keeps its own reference to the manager, so the one from creation can go.
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Connected before the load is started, so that the finish cannot be missed.
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &loaded_);

  const std::string uri = std::string("file://") + TANDEMO_PAGES_DIR + "/" + page;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(window_);
  run_until([this] { return loaded_; });
}

PageView::~PageView() {
  // The handler writes through a pointer into this object, so it is disconnected before the window
  // is torn down and the loop is pumped again.
  g_signal_handlers_disconnect_by_data(view_, &loaded_);
  gtk_widget_destroy(window_);
  pump(10);
}

std::string PageView::eval(const std::string& script) {
  Evaluation evaluation;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_evaluated, &evaluation);
  run_until([&] { return evaluation.done; });
  return evaluation.done ? evaluation.result : "error: timed out";
}

void PageView::focus() {
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  pump(50);
}

void PageView::click(double x, double y) {
  focus();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkDisplay* display = gdk_window_get_display(surface);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(surface, &origin_x, &origin_y);
  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free drops a reference on the event's window, so the event must be given one of its
  // own.
  motion->motion.window = GDK_WINDOW(g_object_ref(surface));
  motion->motion.time = GDK_CURRENT_TIME;
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = origin_x + x;
  motion->motion.y_root = origin_y + y;
  gdk_event_set_device(motion, pointer);
  gtk_main_do_event(motion);
  gdk_event_free(motion);
  pump(30);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(surface));
    event->button.send_event = FALSE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.button = 1;
    // The state holds the buttons down just before the event: none for the press, button 1 for the
    // release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump(30);
  }
  pump(100);
}

void PageView::press_key(unsigned keyval) {
  focus();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkDisplay* display = gdk_window_get_display(surface);
  GdkKeymapKey* keys = nullptr;
  gint key_count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &key_count);
  // A keyval that the keymap cannot produce is sent with keycode 0. The first entry is taken when
  // there are several.
  const guint16 hardware_keycode = key_count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(surface));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = hardware_keycode;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
    pump(30);
  }
  pump(100);
}

void PageView::pump(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Built on run_until, so its 30 second limit also caps a longer pump.
  run_until([&] { return std::chrono::steady_clock::now() >= until; });
}
