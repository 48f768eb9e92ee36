// The window contract against the GTK shell on a private Xvfb with no window manager: the
// display's own answers come from a connection of the test's, not from GTK.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "backends/linux/gtk_shell.h"
#include "backends/linux/gtk_web_window.h"
#include "window_contract.h"
#include "xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tandemo_helper {
namespace {

// The title as the window carries it: _NET_WM_NAME (UTF-8), or WM_NAME.
std::string title_of(Display* display, ::Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && type == utf8) {
    title.assign(reinterpret_cast<char*>(data), count);
  } else {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  if (data != nullptr)
    XFree(data);
  return title;
}

class GtkShellUnderTest final : public ShellUnderTest {
 public:
  GtkShellUnderTest(GtkShell& shell, Display* display) : shell_(shell), display_(display) {}

  WindowShell& shell() override { return shell_; }

  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::optional<SystemWindow> system_window(const std::string& title) override {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
      return std::nullopt;
    std::optional<SystemWindow> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
      if (title_of(display_, children[i]) != title)
        continue;
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes))
        continue;
      found = SystemWindow{
          attributes.map_state == IsViewable,
          {attributes.x, attributes.y},
          {static_cast<uint32_t>(attributes.width), static_cast<uint32_t>(attributes.height)}};
    }
    if (children != nullptr)
      XFree(children);
    return found;
  }

  std::optional<std::string> page_marks(Window& window) override {
    auto* web = dynamic_cast<GtkWebWindow*>(&window);
    if (web == nullptr)
      return std::nullopt;
    // Asked of the engine directly, in whatever document the view shows now.
    auto answer = std::make_shared<PageAnswer>();
    webkit_web_view_evaluate_javascript(web->web_view(), "contractMarks.join(' ')", -1, nullptr,
                                        nullptr, nullptr, &GtkShellUnderTest::on_marks,
                                        new std::shared_ptr<PageAnswer>(answer));
    run_until([&] { return answer->done; }, std::chrono::seconds(10));
    return answer->marks;
  }

 private:
  struct PageAnswer {
    bool done = false;
    std::optional<std::string> marks;
  };

  static void on_marks(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<PageAnswer>> answer(
        static_cast<std::shared_ptr<PageAnswer>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) {
      if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        (*answer)->marks = text;
        g_free(text);
      }
      g_object_unref(value);
    } else if (error != nullptr) {
      g_error_free(error);  // no contract page in the view (yet)
    }
    (*answer)->done = true;
  }

  GtkShell& shell_;
  Display* display_;
};

}  // namespace
}  // namespace tandemo_helper

int main(int argc, char** argv) {
  using namespace tandemo_helper;
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();
  auto server = XvfbServer::start();
  if (!server) {
    std::fprintf(stderr, "Xvfb: %s\n", server.error().message.c_str());
    return 1;
  }
  setenv("GDK_BACKEND", "x11", 1);
  setenv("DISPLAY", (*server)->display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  Display* display = XOpenDisplay((*server)->display().c_str());
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", (*server)->display().c_str());
    return 1;
  }

  // No application identifier: the shell then registers nothing on a session bus.
  GtkShell shell(nullptr, [](std::string_view) {
    return std::optional<AppPage>(AppPage{kContractPage, "text/html"});
  });
  GtkShellUnderTest under_test(shell, display);
  int status = 1;
  char* shell_argv[] = {argv[0], nullptr};
  Result<int> ran = shell.run(1, shell_argv, [&](GtkShell& running) -> Result<void> {
    set_shell_under_test(&under_test);
    status = RUN_ALL_TESTS();
    running.exit(status);
    return {};
  });
  XCloseDisplay(display);
  if (!ran) {
    std::fprintf(stderr, "the shell did not run: %s\n", ran.error().message.c_str());
    return 1;
  }
  return status;
}
