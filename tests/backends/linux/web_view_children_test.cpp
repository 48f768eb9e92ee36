// Web views on a private Xvfb: what the engine gives a view as internal children goes when the
// view's window is destroyed the way the window shell destroys it, instead of staying behind for
// the rest of the process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "backends/linux/web_view_children.h"
#include "xvfb_server.h"

namespace tandemo_helper {
namespace {

// Runs the main loop until every watched pointer has been cleared, or 20 s have passed.
bool all_finalized(const std::vector<GtkWidget*>& watched) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto gone = [&] {
    return std::all_of(watched.begin(), watched.end(), [](GtkWidget* w) { return !w; });
  };
  while (!gone() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!gone())
      g_usleep(10'000);
  }
  return gone();
}

class WebViewChildrenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    xvfb_ = std::move(*server).release();
    setenv("GDK_BACKEND", "x11", 1);
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete xvfb_; }

  static XvfbServer* xvfb_;
};

XvfbServer* WebViewChildrenTest::xvfb_ = nullptr;

TEST_F(WebViewChildrenTest, InternalChildrenGoWithTheirWindow) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  std::vector<GtkWidget*> watched = internal_children(view);
  ASSERT_FALSE(watched.empty()) << "this engine gives its web views no internal child to watch";
  watched.push_back(view);
  for (GtkWidget*& widget : watched)
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));

  // As the window shell does it: from the toplevel's destroy handler, before its children go.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer child) {
                     release_internal_children(GTK_WIDGET(child));
                   }),
                   view);
  gtk_widget_destroy(window);

  EXPECT_TRUE(all_finalized(watched)) << "a web view or one of its internal children stayed alive";
  for (GtkWidget*& widget : watched) {
    if (widget)
      g_object_remove_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&widget));
  }
}

}  // namespace
}  // namespace tandemo_helper
