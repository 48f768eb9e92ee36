// A WebKit web process extension for the benchmarks: gives every page the global function
// `__benchClock()`, the system's real-time clock in milliseconds with microsecond precision.
// Pages see performance.now() and Date.now() in whole milliseconds only, and performance.timeOrigin
// rounded as well, which puts an unknown offset of up to a millisecond on every time a page takes:
// as much as the latencies measured. With this clock a page's times and the benchmark's own
// (Python's time.time()) are read from the same clock.

#include <webkit2/webkit-web-extension.h>

#include <ctime>

namespace {

double clock_ms(gpointer) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(context, "__benchClock", G_CALLBACK(clock_ms),
                                              nullptr, nullptr, G_TYPE_DOUBLE, 0);
  jsc_context_set_value(context, "__benchClock", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
