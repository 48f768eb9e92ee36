// The helper's own pages (consent prompt, banner, edge strips, root page) in a real WebKit view.
// A stand-in for the host's invoke function records every command the page sends.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "page_view.h"
#include "session/safety_rules.h"
#include "xvfb_server.h"

namespace {

// Records invocations as [command] or [command, args] and refuses them, as the helper does when
// a call is not allowed; the pages must swallow that refusal.
constexpr const char* kRecordingHost = R"js(
  window.__calls = [];
  window.__unhandled = 0;
  window.addEventListener("unhandledrejection", () => { window.__unhandled += 1; });
  window.__tandemoInvoke = (command, args) => {
    window.__calls.push(args === undefined ? [command] : [command, args]);
    return Promise.reject(JSON.stringify("refused"));
  };
  window.__press = (selector, button) => document.querySelector(selector).dispatchEvent(
      new MouseEvent("mousedown", { button, bubbles: true, cancelable: true }));
  window.__key = (key) => document.body.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  window.__css = (selector, property) =>
      getComputedStyle(document.querySelector(selector)).getPropertyValue(property);
  window.__take = () => { const calls = window.__calls; window.__calls = []; return calls; };
)js";

std::unique_ptr<PageView> open(const std::string& page, int width, int height,
                               const std::string& globals = "") {
  auto view = std::make_unique<PageView>(page, width, height, kRecordingHost + globals);
  EXPECT_TRUE(view->loaded()) << page;
  return view;
}

std::unique_ptr<PageView> open_ask(const std::string& globals = "") {
  return open("ask.html", 400, 200, globals);
}

std::unique_ptr<PageView> open_banner(const std::string& globals = "") {
  return open("banner.html", 420, 40, globals);
}

struct StyleCase {
  const char* selector;
  const char* property;
  const char* value;
};

void expect_styles(PageView& view, const std::vector<StyleCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(view.eval(std::string("__css('") + c.selector + "', '" + c.property + "')"),
              std::string("\"") + c.value + "\"")
        << c.selector << " " << c.property;
  }
}

TEST(AskPage, ShowsThePeerNameAsPlainText) {
  struct Case {
    const char* globals;
    const char* heading;
  };
  const Case cases[] = {
      {R"(window.__TANDEMO_ASKER = "Ada Lovelace";)",
       R"("Ada Lovelace wants to control this computer")"},
      {R"(window.__TANDEMO_ASKER = "<img src=x onerror=\"window.__injected = 1\"> \"Q\" \\";)",
       R"("<img src=x onerror=\"window.__injected = 1\"> \"Q\" \\ wants to control this computer")"},
      {R"(window.__TANDEMO_ASKER = "";)", R"("Someone wants to control this computer")"},
      {"", R"("Someone wants to control this computer")"},
  };
  for (const auto& c : cases) {
    auto view = open_ask(c.globals);
    EXPECT_EQ(view->eval("document.querySelector('h1').textContent"), c.heading) << c.globals;
    EXPECT_EQ(view->eval("document.querySelectorAll('img').length"), "0") << c.globals;
    EXPECT_EQ(view->eval("document.title"), R"("Screen control")");
    EXPECT_EQ(view->eval("document.querySelector('p').textContent"),
              R"("They will be able to use your mouse and keyboard. Stop any time with \"Stop )"
              R"(sharing\" at the top of the screen, or Ctrl + Alt + S.")");
  }
}

TEST(AskPage, ShowsTheHelpersNoteOnStoppingAsPlainText) {
  using tandemo_helper::consent_note_script;
  for (const tandemo_helper::SafetyPromises promises :
       {tandemo_helper::SafetyPromises{true, true, false},
        tandemo_helper::SafetyPromises{true, false, false}}) {
    auto view = open_ask("window.__TANDEMO_ASKER = \"Ada\";" + consent_note_script(promises, true));
    const std::string shown = view->eval("document.querySelector('p').textContent");
    EXPECT_EQ(shown, view->eval("window.__TANDEMO_CONSENT_NOTE"));
    EXPECT_NE(shown.find("Stop any time with"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Ctrl"), std::string::npos) << shown;
    EXPECT_EQ(view->eval("document.querySelector('h1').textContent"),
              R"("Ada wants to control this computer")");
  }
}

TEST(AskPage, AnswersWithItsButtonsAndEscapeOnly) {
  auto view = open_ask();
  view->eval("document.getElementById('allow').click()");
  view->eval("document.getElementById('deny').click()");
  view->eval("__key('Enter'); __key('a'); __key(' ')");
  view->eval("__key('Escape')");
  view->eval("document.getElementById('allow').click()");
  EXPECT_EQ(view->eval("document.getElementById('allow').textContent"), R"("Allow")");
  EXPECT_EQ(view->eval("document.getElementById('deny').textContent"), R"("Don't allow")");
  EXPECT_EQ(view->eval("__take()"),
            R"([["answer_ask",{"allow":true}],["answer_ask",{"allow":false}],)"
            R"(["answer_ask",{"allow":false}],["answer_ask",{"allow":true}]])");
  PageView::pump(100);
  EXPECT_EQ(view->eval("window.__unhandled"), "0");
}

TEST(AskPage, RealKeysOnAFocusedButtonDoNotAnswerButEscapeDoes) {
  auto view = open_ask();
  for (const char* button : {"allow", "deny"}) {
    view->eval(std::string("document.getElementById('") + button + "').focus()");
    EXPECT_EQ(view->eval("document.activeElement.id"), std::string("\"") + button + "\"");
    view->press_key(GDK_KEY_Return);
    view->press_key(GDK_KEY_KP_Enter);
    view->press_key(GDK_KEY_space);
    EXPECT_EQ(view->eval("__take()"), "[]") << button;
  }
  view->press_key(GDK_KEY_Escape);
  EXPECT_EQ(view->eval("__take()"), R"([["answer_ask",{"allow":false}]])");
}

TEST(AskPage, CountdownShowsSecondsLeftStopsAtZeroAndSendsNothing) {
  // The page's one-second timer is driven by hand here.
  auto view = open_ask(R"js(
    window.__ticks = [];
    window.__cleared = false;
    window.setInterval = (tick, ms) => { window.__ticks.push([tick, ms]); return 7; };
    window.clearInterval = (id) => { window.__cleared = id === 7; };
    window.__tick = (times) => { for (let i = 0; i < times; i++) window.__ticks[0][0](); };
  )js");
  const std::string text = "document.getElementById('countdown').textContent";
  EXPECT_EQ(view->eval("window.__ticks.length + ':' + window.__ticks[0][1]"), R"("1:1000")");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (60s)")x");
  view->eval("__tick(1)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (59s)")x");
  view->eval("__tick(59)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (0s)")x");
  view->eval("__tick(5)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (0s)")x");
  EXPECT_EQ(view->eval("window.__cleared"), "true");
  EXPECT_EQ(view->eval("__take()"), "[]");
}

TEST(AskPage, PrimaryButtonOnTheBoxStartsDraggingButNotOnButtons) {
  struct Case {
    const char* selector;
    int button;
    const char* calls;
  };
  const Case cases[] = {
      {".box", 0, R"([["start_dragging"]])"},
      {"h1", 0, R"([["start_dragging"]])"},
      {"#asker", 0, R"([["start_dragging"]])"},
      {"p", 0, R"([["start_dragging"]])"},
      {"#countdown", 0, R"([["start_dragging"]])"},
      {"#allow", 0, "[]"},
      {"#deny", 0, "[]"},
      {"h1", 2, "[]"},
      {"h1", 1, "[]"},
  };
  auto view = open_ask();
  for (const auto& c : cases) {
    view->eval(std::string("__press('") + c.selector + "', " + std::to_string(c.button) + ")");
    EXPECT_EQ(view->eval("__take()"), c.calls) << c.selector << " button " << c.button;
  }
}

TEST(AskPage, LooksAsDesigned) {
  auto view = open_ask();
  expect_styles(*view, {
                           {"body", "font-family", R"(system-ui, \"Segoe UI\", sans-serif)"},
                           {"body", "font-size", "14px"},
                           {"body", "color", "rgb(23, 23, 23)"},
                           {"body", "background-color", "rgb(255, 255, 255)"},
                           {"body", "margin-top", "0px"},
                           {"body", "overflow", "hidden"},
                           {"body", "-webkit-user-select", "none"},
                           {".box", "background-color", "rgb(255, 255, 255)"},
                           {".box", "border-top", "2px solid rgb(220, 38, 38)"},
                           {".box", "border-left", "2px solid rgb(220, 38, 38)"},
                           {".box", "padding", "18px 20px"},
                           {".box", "flex-direction", "column"},
                           {".box", "row-gap", "10px"},
                           {"h1", "font-size", "16px"},
                           {"p", "font-size", "13px"},
                           {"p", "color", "rgb(82, 82, 82)"},
                           {".actions", "justify-content", "flex-end"},
                           {".actions", "column-gap", "10px"},
                           {"#countdown", "font-size", "11px"},
                           {"#countdown", "color", "rgb(163, 163, 163)"},
                           {"#deny", "background-color", "rgb(245, 245, 245)"},
                           {"#deny", "color", "rgb(23, 23, 23)"},
                           {"#allow", "background-color", "rgb(5, 150, 105)"},
                           {"#allow", "color", "rgb(255, 255, 255)"},
                           {"#allow", "border-top-style", "none"},
                           {"#allow", "border-radius", "999px"},
                           {"#allow", "cursor", "pointer"},
                           {"#allow", "padding", "9px 18px"},
                           {"#allow", "font-weight", "600"},
                           {"#allow", "font-size", "14px"},
                       });
  EXPECT_EQ(view->eval("Math.abs(parseFloat(__css('body', 'line-height')) - 14 * 1.45) < 0.01"),
            "true");
  // The box is the whole window, and the button row sits at its bottom right, "Allow" last.
  EXPECT_EQ(view->eval(R"js(
    (() => {
      const box = document.querySelector(".box").getBoundingClientRect();
      const row = document.querySelector(".actions").getBoundingClientRect();
      const allow = document.getElementById("allow").getBoundingClientRect();
      const deny = document.getElementById("deny").getBoundingClientRect();
      const countdown = document.getElementById("countdown").getBoundingClientRect();
      return [box.width === innerWidth && box.height === innerHeight,
              row.bottom === box.bottom - 2 - 18, allow.right === box.right - 2 - 20,
              countdown.right <= deny.left && deny.right <= allow.left];
    })())js"),
            "[true,true,true,true]");
}

TEST(BannerPage, ShowsTheIndicatorTextAsPlainText) {
  struct Case {
    const char* globals;
    const char* text;
  };
  const Case cases[] = {
      {R"(window.__TANDEMO_INDICATOR = { text: "Ada · controlling your screen", control: true };)",
       R"("Ada · controlling your screen")"},
      {R"(window.__TANDEMO_INDICATOR = { text: "<b>Bob</b> · sharing your screen", control: false };)",
       R"("<b>Bob</b> · sharing your screen")"},
      {"", R"("Sharing your screen")"},
  };
  for (const auto& c : cases) {
    auto view = open_banner(c.globals);
    EXPECT_EQ(view->eval("document.getElementById('status').textContent"), c.text) << c.globals;
    EXPECT_EQ(view->eval("document.querySelectorAll('b').length"), "0");
    EXPECT_EQ(view->eval("document.title"), R"("Screen shared")");
  }

  // Later updates: the helper sets the global again and calls the page's function.
  auto view = open_banner(R"(window.__TANDEMO_INDICATOR = { text: "Ada · sharing your screen" };)");
  view->eval(
      R"(window.__TANDEMO_INDICATOR = { text: "Ada · controlling your screen", control: true };
         window.__setIndicator && window.__setIndicator();)");
  EXPECT_EQ(view->eval("document.getElementById('status').textContent"),
            R"("Ada · controlling your screen")");
}

TEST(BannerPage, HintsAtTheStopKeyOnlyWhileTheHelperHoldsIt) {
  const std::string title = "document.getElementById('status').getAttribute('title')";
  auto view = open_banner(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true };)");
  EXPECT_EQ(view->eval(title), R"("Ctrl+Alt+S also stops")");
  view->eval(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true, stopKey: false };
                window.__setIndicator();)");
  EXPECT_EQ(view->eval(title), "null");
  view->eval(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true };
                window.__setIndicator();)");
  EXPECT_EQ(view->eval(title), R"("Ctrl+Alt+S also stops")");
}

TEST(BannerPage, LongTextEndsInAnEllipsisOnOneLine) {
  auto view = open_banner(
      R"(window.__TANDEMO_INDICATOR = { text: "Someone with a remarkably long display name that )"
      R"(goes on and on · controlling your screen", control: true };)");
  EXPECT_EQ(view->eval(R"js(
    (() => {
      const status = document.getElementById("status");
      const stop = document.getElementById("stop").getBoundingClientRect();
      return [status.scrollWidth > status.clientWidth, status.getClientRects().length,
              status.getBoundingClientRect().height <= 16, stop.right <= innerWidth,
              getComputedStyle(status).textOverflow, getComputedStyle(status).whiteSpace];
    })())js"),
            R"([true,1,true,true,"ellipsis","nowrap"])");
}

TEST(BannerPage, StopButtonStopsTheSessionAndNothingDragsTheWindow) {
  // No press anywhere on the banner asks to move it: a controlling peer could drag the Stop
  // button off the screen.
  auto view = open_banner();
  for (const char* selector : {".bar", ".dot", "#status", "#stop"}) {
    for (int button : {0, 2}) {
      view->eval(std::string("__press('") + selector + "', " + std::to_string(button) + ")");
      EXPECT_EQ(view->eval("__take()"), "[]") << selector << " button " << button;
    }
  }
  view->eval("document.getElementById('stop').click()");
  EXPECT_EQ(view->eval("__take()"), R"([["stop_session"]])");
  EXPECT_EQ(view->eval("document.getElementById('stop').textContent"), R"("Stop sharing")");
  PageView::pump(100);
  EXPECT_EQ(view->eval("window.__unhandled"), "0");
}

TEST(BannerPage, LooksAsDesigned) {
  auto view = open_banner();
  expect_styles(*view, {
                           {"body", "font-family", R"(system-ui, \"Segoe UI\", sans-serif)"},
                           {"body", "background-color", "rgb(23, 23, 23)"},
                           {"body", "color", "rgb(255, 255, 255)"},
                           {"body", "font-size", "13px"},
                           {"body", "line-height", "13px"},
                           {"body", "cursor", "default"},
                           {"body", "overflow", "hidden"},
                           {"body", "-webkit-user-select", "none"},
                           {".bar", "display", "flex"},
                           {".bar", "align-items", "center"},
                           {".bar", "column-gap", "10px"},
                           {".bar", "padding", "0px 6px 0px 14px"},
                           {".bar", "border-top", "2px solid rgb(220, 38, 38)"},
                           {".bar", "border-radius", "999px"},
                           {".dot", "width", "9px"},
                           {".dot", "height", "9px"},
                           {".dot", "border-radius", "50%"},
                           {".dot", "background-color", "rgb(239, 68, 68)"},
                           {".dot", "animation-duration", "1.2s"},
                           {".dot", "animation-timing-function", "ease-in-out"},
                           {".dot", "animation-iteration-count", "infinite"},
                           {"#stop", "background-color", "rgb(220, 38, 38)"},
                           {"#stop", "color", "rgb(255, 255, 255)"},
                           {"#stop", "font-weight", "600"},
                           {"#stop", "font-size", "12px"},
                           {"#stop", "padding", "7px 12px"},
                           {"#stop", "border-radius", "999px"},
                           {"#stop", "border-top-style", "none"},
                           {"#stop", "cursor", "pointer"},
                       });
  EXPECT_EQ(view->eval("document.getElementById('status').title"), R"("Ctrl+Alt+S also stops")");
  // The pulse and the hover colour live in rules that computed style cannot show at rest.
  EXPECT_EQ(view->eval(R"js(
    (() => {
      const rules = [...document.styleSheets[0].cssRules];
      const pulse = rules.find((r) => r.type === CSSRule.KEYFRAMES_RULE);
      const middle = pulse && pulse.findRule("50%");
      const hover = rules.find((r) => r.selectorText === "button:hover");
      return [pulse && pulse.name === getComputedStyle(document.querySelector(".dot")).animationName,
              middle && middle.style.opacity, hover && hover.style.backgroundColor];
    })())js"),
            R"x([true,"0.35","rgb(185, 28, 28)"])x");
}

TEST(BorderPage, IsAnEmptyRedPageWithoutScript) {
  auto view = open("border.html", 300, 4);
  EXPECT_EQ(view->eval("document.title"), R"("Screen shared")");
  EXPECT_EQ(view->eval("__css('body', 'background-color')"), R"x("rgb(220, 38, 38)")x");
  EXPECT_EQ(view->eval("document.scripts.length + ':' + document.body.children.length"),
            R"("0:0")");
  EXPECT_EQ(view->eval("document.body.getBoundingClientRect().height === innerHeight"), "true");
}

TEST(IndexPage, ShowsTheProductNameOnly) {
  auto view = open("index.html", 300, 100);
  EXPECT_EQ(view->eval("document.title"), R"("Tandemo")");
  EXPECT_EQ(view->eval("document.body.textContent.trim()"), R"("Tandemo")");
  EXPECT_EQ(view->eval("document.querySelectorAll('style, script, link').length"), "0");
}

TEST(AllPages, AreSelfContainedEnglishUtf8) {
  for (const char* page : {"index.html", "ask.html", "banner.html", "border.html"}) {
    auto view = open(page, 400, 200);
    EXPECT_EQ(view->eval(R"js(
      [document.documentElement.lang, document.characterSet,
       performance.getEntriesByType("resource").length,
       document.querySelectorAll("[src], link[href], object, iframe").length,
       [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
           .filter((rule) => rule.type === CSSRule.IMPORT_RULE).length])js"),
              R"(["en","UTF-8",0,0,0])")
        << page;
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();

  auto display = tandemo_helper::XvfbServer::start();
  if (!display) {
    std::fprintf(stderr, "pages_test: %s\n", display.error().message.c_str());
    return 1;
  }
  setenv("DISPLAY", (*display)->display().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
