// The native windows of the GTK shell on a private Xvfb, without a web engine: what kind of X
// window each role becomes, who gets the clicks, the indicators kept on top and noticed when
// another client takes them away, sizes and places, and the window's end. Each is judged from a
// second X connection of the test, as another client sees the window.

// Google Test first: Xlib defines macros (None, Bool) that clash with its templates.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/linux/gtk_host_window.h"
#include "xvfb_server.h"

namespace tandemo_helper {
namespace {

// Runs GTK's main loop until `done` holds, or 20 s have passed; whether it holds.
bool run_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done())
      g_usleep(5'000);
  }
  return done();
}

// A host window around a drawing area, which has an X window of its own as a web view has, with
// what the host told its holder.
struct Made {
  WindowOptions options;
  std::shared_ptr<GtkHostWindow> host;
  GtkWidget* content = nullptr;
  int destroyed = 0;
  bool content_whole_when_destroyed = false;
  int lost = 0;

  ::Window xid() const {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(host->gtk_window()));
    return surface != nullptr ? GDK_WINDOW_XID(surface) : 0;
  }
};

WindowOptions plain(WindowRole role, PhysicalPosition position, double width, double height) {
  WindowOptions options;
  options.role = role;
  options.label = "test";
  options.title = "Host window test";
  options.position = position;
  options.width = width;
  options.height = height;
  options.decorations = false;
  options.visible = false;
  return options;
}

// The indicator strips and the banner as the session's indicator windows ask for them.
WindowOptions indicator(WindowRole role, PhysicalPosition position, double width, double height) {
  WindowOptions options = plain(role, position, width, height);
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.focusable = role != WindowRole::kIndicatorStrip;
  options.focused = false;
  options.click_through = role == WindowRole::kIndicatorStrip;
  options.resizable = false;
  return options;
}

class GtkHostWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = XvfbServer::start();
    ASSERT_TRUE(server) << server.error().message;
    xvfb_ = std::move(*server).release();
    setenv("GDK_BACKEND", "x11", 1);
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    // A plain X11 desktop, whatever session the tests run in.
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    stack_ = new X11IndicatorStack();
  }
  static void TearDownTestSuite() {
    delete stack_;
    delete xvfb_;
  }

  void SetUp() override {
    outside_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(outside_, nullptr);
  }
  void TearDown() override {
    made_.clear();
    run_until([] { return true; });
    if (outside_ != nullptr)
      XCloseDisplay(outside_);
  }

  Made& make(WindowOptions options) {
    auto made = std::make_unique<Made>();
    Made* m = made.get();
    m->options = std::move(options);
    m->host = std::make_shared<GtkHostWindow>(
        m->options, *stack_,
        GtkHostWindowEvents{[m] {
                              ++m->destroyed;
                              m->content_whole_when_destroyed =
                                  gtk_bin_get_child(GTK_BIN(m->host->gtk_window())) == m->content;
                            },
                            [m] { ++m->lost; }});
    m->content = gtk_drawing_area_new();
    m->host->build(m->content, nullptr);
    gtk_widget_show(m->content);
    made_.push_back(std::move(made));
    return *m;
  }

  // Shows the window and waits until the X server has it on screen.
  void show(Made& made) {
    ASSERT_TRUE(made.host->show());
    ASSERT_TRUE(run_until([&] { return made.xid() != 0 && viewable(made.xid()); }));
  }

  bool viewable(::Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(outside_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  // The root window's children from the bottom of the stack to its top.
  std::vector<::Window> stacking() {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(outside_, DefaultRootWindow(outside_), &root, &parent, &children, &count);
    std::vector<::Window> order(children, children + count);
    if (children != nullptr)
      XFree(children);
    return order;
  }

  static XvfbServer* xvfb_;
  static X11IndicatorStack* stack_;
  Display* outside_ = nullptr;
  std::vector<std::unique_ptr<Made>> made_;
};

XvfbServer* GtkHostWindowTest::xvfb_ = nullptr;
X11IndicatorStack* GtkHostWindowTest::stack_ = nullptr;

TEST_F(GtkHostWindowTest, EachRoleBecomesItsKindOfXWindow) {
  // On an X11 desktop the indicators are override-redirect windows, out of any window
  // manager's hands; the program's other windows are the window manager's to place.
  struct Case {
    WindowRole role;
    bool override_redirect;
  };
  for (const Case& c :
       {Case{WindowRole::kNormal, false}, Case{WindowRole::kPrompt, false},
        Case{WindowRole::kIndicatorStrip, true}, Case{WindowRole::kIndicatorBanner, true}}) {
    SCOPED_TRACE(static_cast<int>(c.role));
    Made& made = make(c.role == WindowRole::kNormal || c.role == WindowRole::kPrompt
                          ? plain(c.role, {10, 10}, 200, 100)
                          : indicator(c.role, {10, 10}, 200, 100));
    show(made);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(outside_, made.xid(), &attributes), 0);
    EXPECT_EQ(attributes.override_redirect != 0, c.override_redirect);
    ASSERT_TRUE(made.host->destroy());
  }
}

TEST_F(GtkHostWindowTest, ClicksReachTheWindowBelowOnlyThroughAClickThroughWindow) {
  for (const bool click_through : {true, false}) {
    SCOPED_TRACE(click_through);
    Made& below = make(plain(WindowRole::kNormal, {0, 0}, 400, 300));
    WindowOptions options = indicator(WindowRole::kIndicatorStrip, {100, 100}, 200, 40);
    options.click_through = click_through;
    Made& strip = make(std::move(options));
    // Before it is on screen the server cannot say where its clicks go.
    EXPECT_FALSE(strip.host->passes_clicks_through());

    int below_clicks = 0;
    int strip_clicks = 0;
    const auto count = +[](GtkWidget*, GdkEvent*, gpointer counter) -> gboolean {
      ++*static_cast<int*>(counter);
      return TRUE;
    };
    for (auto [window, counter] : {std::pair{&below, &below_clicks}, {&strip, &strip_clicks}}) {
      gtk_widget_add_events(window->content, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(window->content, "button-press-event", G_CALLBACK(count), counter);
    }
    show(below);
    show(strip);

    Result<bool> passes = strip.host->passes_clicks_through();
    ASSERT_TRUE(passes) << passes.error().message;
    EXPECT_EQ(*passes, click_through);

    XTestFakeMotionEvent(outside_, -1, 200, 120, 0);
    XTestFakeButtonEvent(outside_, 1, True, 0);
    XTestFakeButtonEvent(outside_, 1, False, 0);
    XFlush(outside_);
    ASSERT_TRUE(run_until([&] { return below_clicks + strip_clicks > 0; }));
    EXPECT_EQ(below_clicks, click_through ? 1 : 0);
    EXPECT_EQ(strip_clicks, click_through ? 0 : 1);
    ASSERT_TRUE(strip.host->destroy());
    ASSERT_TRUE(below.host->destroy());
  }
}

TEST_F(GtkHostWindowTest, AnIndicatorStaysAboveAWindowRaisedOverIt) {
  Made& banner = make(indicator(WindowRole::kIndicatorBanner, {100, 100}, 300, 50));
  show(banner);

  // Another client's override-redirect window, raised over the banner.
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const ::Window other =
      XCreateWindow(outside_, DefaultRootWindow(outside_), 50, 50, 600, 400, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(outside_, other);
  XFlush(outside_);

  const ::Window own = banner.xid();
  EXPECT_TRUE(run_until([&] {
    std::vector<::Window> order = stacking();
    auto other_at = std::find(order.begin(), order.end(), other);
    auto own_at = std::find(order.begin(), order.end(), own);
    return other_at != order.end() && own_at != order.end() && own_at > other_at;
  })) << "the banner stayed below the other client's window";
  XDestroyWindow(outside_, other);
  XFlush(outside_);
}

TEST_F(GtkHostWindowTest, AnIndicatorIsLostOnlyWhenAnotherClientTakesItOffTheScreen) {
  // The program's own ways of taking it off the screen, then another client's.
  struct Case {
    const char* name;
    std::function<void(Made&, Display*)> take_away;
    int lost;
  };
  const std::vector<Case> cases = {
      {"hidden by the program", [](Made& m, Display*) { ASSERT_TRUE(m.host->hide()); }, 0},
      {"withdrawn by the program", [](Made& m, Display*) { ASSERT_TRUE(m.host->withdraw()); }, 0},
      {"unmapped by another client",
       [](Made& m, Display* outside) {
         XUnmapWindow(outside, m.xid());
         XFlush(outside);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (WindowRole role : {WindowRole::kIndicatorStrip, WindowRole::kIndicatorBanner}) {
      Made& made = make(indicator(role, {0, 0}, 300, 30));
      show(made);
      const ::Window own = made.xid();
      c.take_away(made, outside_);
      ASSERT_TRUE(run_until([&] { return !viewable(own); }));
      // The unmap has reached GTK too once a round trip after it has.
      XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
      ASSERT_TRUE(run_until([&] { return made.lost == c.lost; }));
      run_until([] { return true; });
      EXPECT_EQ(made.lost, c.lost);
      ASSERT_TRUE(made.host->destroy());
    }
  }
}

TEST_F(GtkHostWindowTest, BoundsAreWhereTheServerPutsTheWindow) {
  Made& made = make(plain(WindowRole::kNormal, {20, 30}, 200, 100));
  show(made);
  ASSERT_TRUE(made.host->set_outer_bounds({140, 90}, {320, 60}));
  const auto placed = [&] {
    ::Window child = 0;
    int x = 0;
    int y = 0;
    XWindowAttributes attributes{};
    XGetWindowAttributes(outside_, made.xid(), &attributes);
    XTranslateCoordinates(outside_, made.xid(), DefaultRootWindow(outside_), 0, 0, &x, &y, &child);
    Result<PhysicalSize> inner = made.host->inner_size();
    // GTK has heard of the new size too.
    return x == 140 && y == 90 && attributes.width == 320 && attributes.height == 60 && inner &&
           inner->width == 320 && inner->height == 60;
  };
  EXPECT_TRUE(run_until(placed));
  // No window manager, no frame: the outer size is the inner one.
  Result<PhysicalSize> inner = made.host->inner_size();
  Result<PhysicalSize> outer = made.host->outer_size();
  ASSERT_TRUE(inner && outer);
  EXPECT_EQ(inner->width, 320u);
  EXPECT_EQ(inner->height, 60u);
  EXPECT_EQ(outer->width, inner->width);
  EXPECT_EQ(outer->height, inner->height);
  std::optional<Monitor> monitor = made.host->current_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->size.width, 1280u);
  bool framed = false;
  made.host->when_framed([&] { framed = true; });
  EXPECT_TRUE(run_until([&] { return framed; }));
}

TEST_F(GtkHostWindowTest, ACloseRequestEndsTheWindowOnlyWhereItMay) {
  struct Case {
    const char* name;
    bool closable;
    std::function<bool()> on_close_requested;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"closable", true, nullptr, true},
      {"not closable", false, nullptr, false},
      {"closable, the holder cancels", true, [] { return true; }, false},
      {"not closable, the holder lets it close", false, [] { return false; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOptions options = plain(WindowRole::kNormal, {0, 0}, 200, 100);
    options.closable = c.closable;
    options.on_close_requested = c.on_close_requested;
    Made& made = make(std::move(options));
    show(made);
    // What the window manager's close button sends: a delete event.
    GdkEvent* request = gdk_event_new(GDK_DELETE);
    request->any.window =
        GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(made.host->gtk_window()))));
    request->any.send_event = TRUE;
    gtk_main_do_event(request);
    gdk_event_free(request);
    EXPECT_EQ(made.destroyed, c.ends ? 1 : 0);
    EXPECT_EQ(made.host->alive(), !c.ends);
    if (made.host->alive()) {
      ASSERT_TRUE(made.host->destroy());
    }
  }
}

TEST_F(GtkHostWindowTest, ADestroyedWindowToldItsHolderAndRefusesEverything) {
  Made& made = make(plain(WindowRole::kNormal, {0, 0}, 200, 100));
  show(made);
  ASSERT_TRUE(made.host->destroy());
  EXPECT_EQ(made.destroyed, 1);
  EXPECT_TRUE(made.content_whole_when_destroyed);
  EXPECT_FALSE(made.host->alive());
  EXPECT_FALSE(made.host->show());
  EXPECT_FALSE(made.host->hide());
  EXPECT_FALSE(made.host->withdraw());
  EXPECT_FALSE(made.host->inner_size());
  EXPECT_FALSE(made.host->set_outer_bounds({0, 0}, {10, 10}));
  EXPECT_FALSE(made.host->passes_clicks_through());
  EXPECT_FALSE(made.host->current_monitor());
  EXPECT_FALSE(made.host->destroy());
  EXPECT_EQ(made.destroyed, 1);
  // A wait for the frame of a window that is gone ends at once.
  bool framed = false;
  made.host->when_framed([&] { framed = true; });
  EXPECT_TRUE(framed);
}

TEST_F(GtkHostWindowTest, TheHolderMayLetGoOfTheWindowWhileItIsDestroyed) {
  // As the shell's registry does: the destroy handler drops the last reference.
  WindowOptions options = plain(WindowRole::kIndicatorBanner, {0, 0}, 200, 100);
  std::shared_ptr<GtkHostWindow> host;
  bool told = false;
  host = std::make_shared<GtkHostWindow>(options, *stack_,
                                         GtkHostWindowEvents{[&] {
                                                               told = true;
                                                               host.reset();
                                                             },
                                                             nullptr});
  GtkWidget* content = gtk_drawing_area_new();
  host->build(content, nullptr);
  gtk_widget_show(content);
  GtkWidget* window = GTK_WIDGET(host->gtk_window());
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  ASSERT_TRUE(host->show());
  ASSERT_TRUE(host->destroy());
  EXPECT_TRUE(told);
  EXPECT_EQ(host, nullptr);
  EXPECT_TRUE(run_until([&] { return window == nullptr; })) << "the GTK window stayed alive";
  if (window != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
}

}  // namespace
}  // namespace tandemo_helper
