// tandemo-input-floor URL
//
// The floor for remote-input latency: one GTK window with one WebKit view whose page posts each
// input message text to a script message handler, and the handler moves the X pointer with XTest
// on the spot, on the UI thread, without a reply. No web-view program can do less between a page
// call and the pointer, so the helper's own latency is measured against this one in the same run.
//
// The page reaches the handler as window.webkit.messageHandlers.floor.postMessage(text), where
// text is an input message of the "move" kind ({"t":"move","x":0..1,"y":0..1}). Prints "loaded"
// on standard output each time a page has finished loading. TANDEMO_TEST_WEB_EXTENSIONS, when set,
// is a folder of web process extensions to load, as in the helper's test build (the benchmark's
// clock).

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED)
    return;
  std::puts("loaded");
  std::fflush(stdout);
}

void on_floor_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value))
    return;
  char* text = jsc_value_to_string(value);
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (!message.is_object() || message.value("t", "") != "move")
    return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const int screen = DefaultScreen(display);
  const double x = message.value("x", 0.0) * (DisplayWidth(display, screen) - 1);
  const double y = message.value("y", 0.0) * (DisplayHeight(display, screen) - 1);
  XTestFakeMotionEvent(display, screen, static_cast<int>(std::lround(x)),
                       static_cast<int>(std::lround(y)), CurrentTime);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fputs("usage: tandemo-input-floor URL\n", stderr);
    return 2;
  }

  if (const char* extensions = std::getenv("TANDEMO_TEST_WEB_EXTENSIONS"))
    webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(), extensions);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_floor_message),
                   nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Input floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
