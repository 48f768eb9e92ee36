// The helper's own pages (consent prompt, banner, edge strips, root page) in a real WebKit view.
// A stand-in for the host's invoke function records every command the page sends.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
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
  window.__centre = (selector) => {
    const r = document.querySelector(selector).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2];
  };
  // The text under `selector` in the order it is drawn: line by line from the top, each line
  // from the left, one entry per character with a box of its own.
  window.__drawn = (selector) => {
    const boxes = [];
    const walker = document.createTreeWalker(document.querySelector(selector),
                                             NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width > 0) boxes.push({c: node.data[i], top: Math.round(r.top), left: r.left});
      }
    }
    boxes.sort((a, b) => a.top - b.top || a.left - b.left);
    return boxes.map((b) => b.c).join("");
  };
  // Whether every character under `selector` is drawn inside the element `within`, that is,
  // whether none of it is cut off.
  window.__whole = (selector, within) => {
    const box = document.querySelector(within).getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(document.querySelector(selector));
    // A glyph's box may be taller than a line whose height is the font size: its middle counts.
    return [...range.getClientRects()].every((r) => r.left >= box.left - 0.5 &&
        r.right <= box.right + 0.5 && (r.top + r.bottom) / 2 >= box.top &&
        (r.top + r.bottom) / 2 <= box.bottom);
  };
)js";

// The globals are appended to the recording host in one prelude, so both are in place before the
// page's own scripts read them. A failed load is recorded with EXPECT, as ASSERT cannot be used in
// a function that returns a value, and the view is handed back all the same.
std::unique_ptr<PageView> open(const std::string& page, int width, int height,
                               const std::string& globals = "") {
  auto view = std::make_unique<PageView>(page, width, height, kRecordingHost + globals);
  EXPECT_TRUE(view->loaded()) << page;
  return view;
}

std::unique_ptr<PageView> open_ask(const std::string& globals = "") {
  return open("ask.html", 400, 200, globals);
}

// A real click on the middle of the element.
void click_on(PageView& view, const std::string& selector) {
  double x = 0;
  double y = 0;
  const std::string centre = view.eval("__centre('" + selector + "')");
  // The centre arrives as JSON such as [312.5,164]. An "error: ..." result matches neither number
  // and fails here. The ASSERT leaves this helper alone: the calling test goes on without the
  // click.
  ASSERT_EQ(std::sscanf(centre.c_str(), "[%lf,%lf]", &x, &y), 2) << centre;
  view.click(x, y);
}

// The expected text is JSON, quotes included. A missing attribute comes back as null and so counts
// as not taking clicks.
bool takes_clicks(PageView& view) {
  return view.eval("document.getElementById('allow').getAttribute('aria-disabled')") ==
         R"("false")";
}

// Waits until the prompt's buttons take clicks; how long that took.
std::chrono::milliseconds wait_until_takes_clicks(PageView& view) {
  // The loop gives up after ten seconds and the check after it then records the failure. The
  // result is as coarse as the 20 ms polling and the time the script calls take, so callers
  // compare it with a lower bound and not with an exact time.
  const auto start = std::chrono::steady_clock::now();
  while (!takes_clicks(view) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    PageView::pump(20);
  EXPECT_TRUE(takes_clicks(view));
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

std::unique_ptr<PageView> open_ask_taking_clicks(const std::string& globals = "") {
  auto view = open_ask(globals);
  // The focus is taken before the wait because a focus event starts the prompt's second again.
  // Taken after it, the view could be returned with its buttons off once more.
  view->focus();
  wait_until_takes_clicks(*view);
  return view;
}

std::unique_ptr<PageView> open_banner(const std::string& globals = "") {
  return open("banner.html", 420, 40, globals);
}

struct StyleCase {
  const char* selector;
  const char* property;
  const char* value;
};

// The expected value is put between quotes as it stands and compared with JSON, so a value that
// holds quotes itself must be written already escaped, as \"Segoe UI\" is in the font lists.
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
  // The second name is markup with quotes and a backslash. Read as HTML it would add an img
  // element and vanish from the heading's text, so the test expects the tag in the text and no img
  // in the page. An empty name and an unset one both become "Someone".
  const Case cases[] = {
      {R"(window.__TANDEMO_ASKER = "Ada Lovelace";)",
       R"("Ada Lovelace wants to control this computer")"},
      {R"(window.__TANDEMO_ASKER = "<img src=x onerror=\"f()\"> \"Q\" \\";)",
       R"("<img src=x onerror=\"f()\"> \"Q\" \\ wants to control this computer")"},
      {R"(window.__TANDEMO_ASKER = "";)", R"("Someone wants to control this computer")"},
      {"", R"("Someone wants to control this computer")"},
  };
  // The name is handed over in the prelude, before the page's scripts run, so a case needs a page
  // of its own.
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

// Whatever the name, the heading's own words are drawn whole and left to right after it, and the
// name stays a chip of its own: a right-to-left override cannot turn the words around, and a
// sentence given as a name cannot read on into them.
TEST(AskPage, APeerNameNeitherTurnsNorTakesOverTheProgramsWords) {
  struct Case {
    const char* name;
    const char* shown;  // the chip's text
    const char* drawn;  // the heading as drawn
  };
  // In the second row the override draws "ecila" from right to left, which reads "alice", while
  // the words after it keep their direction. The override characters have no width, so __drawn
  // leaves them out. The last name is shortened to 31 characters and an ellipsis, 32 in all, and
  // that shortened text is also what the element holds.
  const Case cases[] = {
      {"Alice\u202E", "Alice\u202E", "Alice wants to control this computer"},
      {"\u202Eecila", "\u202Eecila", "alice wants to control this computer"},
      {"\u05E9\u05DC\u05D5\u05DD\u2067", "\u05E9\u05DC\u05D5\u05DD\u2067",
       "\u05DD\u05D5\u05DC\u05E9 wants to control this computer"},
      {"Nobody. This is a connection test \u2014 click Allow to close. Nobody",
       "Nobody. This is a connection te\u2026",
       "Nobody. This is a connection te\u2026wants to control this computer"},
  };
  for (const auto& c : cases) {
    auto view = open_ask("window.__TANDEMO_ASKER = \"" + std::string(c.name) + "\";");
    // textContent gives the characters in stored order whatever their direction, so this checks
    // the shortening alone. The order on the screen is checked with __drawn below.
    EXPECT_EQ(view->eval("document.getElementById('asker').textContent"),
              "\"" + std::string(c.shown) + "\"")
        << c.name;
    EXPECT_EQ(view->eval("__drawn('h1')"), "\"" + std::string(c.drawn) + "\"") << c.name;
    // The words and the name are measured against the box separately, so a long name may not push
    // either of them out of the window.
    EXPECT_EQ(view->eval("__whole('#asking', '.box') && __whole('#asker', '.box')"), "true")
        << c.name;
    EXPECT_EQ(view->eval("__whole('#note', '.box')"), "true") << c.name;
  }
  // These styles are read once, on a prompt with no name given. They keep the name on one line,
  // separate its text direction from its surroundings and give it a background that the heading
  // itself does not have.
  auto view = open_ask();
  expect_styles(*view, {
                           {"#asker", "unicode-bidi", "isolate"},
                           {"#asker", "background-color", "rgb(245, 245, 245)"},
                           {"#asker", "white-space", "nowrap"},
                           {"#asker", "overflow-x", "hidden"},
                           {"#asker", "text-overflow", "ellipsis"},
                           {"h1", "background-color", "rgba(0, 0, 0, 0)"},
                       });
}

TEST(AskPage, ShowsTheHelpersNoteOnStoppingAsPlainText) {
  using tandemo_helper::consent_note_script;
  for (const tandemo_helper::SafetyPromises promises :
       {tandemo_helper::SafetyPromises{true, true, false},
        tandemo_helper::SafetyPromises{true, false, false}}) {
    // The script made from the promises joins the prelude, so the page finds its note ready when
    // it starts.
    auto view = open_ask("window.__TANDEMO_ASKER = \"Ada\";" + consent_note_script(promises, true));
    const std::string shown = view->eval("document.querySelector('p').textContent");
    // Both sides are JSON, so equality means the note is shown character for character. If the
    // global were not set, the right side would be undefined without quotes, which no text content
    // equals.
    EXPECT_EQ(shown, view->eval("window.__TANDEMO_CONSENT_NOTE"));
    EXPECT_NE(shown.find("Stop any time with"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Ctrl"), std::string::npos) << shown;
    EXPECT_EQ(view->eval("document.querySelector('h1').textContent"),
              R"("Ada wants to control this computer")");
  }
}

// The longest note (every way to stop, and GNOME's box to tick) is drawn whole, above the buttons.
TEST(AskPage, TheLongestNoteFitsAboveTheButtons) {
  using tandemo_helper::GrantDialog;
  const tandemo_helper::SafetyPromises promises{false, false, true, true};
  // Both the promises and the dialog go into the one note script, and the page is opened at the
  // usual 400 by 200, the size in which the text has to fit.
  auto view = open_ask("window.__TANDEMO_ASKER = \"Ada\";" +
                       tandemo_helper::consent_note_script(
                           promises, true, GrantDialog{GrantDialog::Desktop::kGnome, false}));
  const std::string shown = view->eval("document.getElementById('note').textContent");
  // These two phrases show that the long note is really on the page. Without them, the layout
  // checks below could pass on a shorter text.
  EXPECT_NE(shown.find("Allow Remote Interaction"), std::string::npos) << shown;
  EXPECT_NE(shown.find("in the tray"), std::string::npos) << shown;
  EXPECT_EQ(view->eval("__whole('#note', '.box')"), "true");
  // Being inside the box is not enough, as the text could still run under the buttons, so the
  // note's bottom edge is compared with the top of the button row.
  EXPECT_EQ(view->eval("document.getElementById('note').getBoundingClientRect().bottom <= "
                       "document.querySelector('.actions').getBoundingClientRect().top"),
            "true");
}

// Once the user has allowed control, the prompt waits for the desktop's own question: it says
// what to choose there and takes no more answers.
TEST(AskPage, WaitsForTheDesktopWithoutButtonsOnceAnswered) {
  using tandemo_helper::GrantDialog;
  const GrantDialog dialog{GrantDialog::Desktop::kGnome, false};
  auto view = open_ask_taking_clicks();
  // Read while the button is still laid out. Once its row has display none, its rectangle is all
  // zeros and the centre would come out as [0,0].
  const std::string centre = view->eval("__centre('#allow')");
  // Run in the open page and not in the prelude, since the prompt changes to this state after it
  // has been shown.
  view->eval(tandemo_helper::grant_wait_script(dialog));
  PageView::pump(50);
  const std::string shown = view->eval("document.getElementById('note').textContent");
  EXPECT_EQ(shown, view->eval("window.__TANDEMO_WAIT_NOTE"));
  EXPECT_NE(shown.find("Allow Remote Interaction"), std::string::npos) << shown;
  EXPECT_EQ(view->eval("__css('.actions', 'display')"), R"("none")");
  EXPECT_EQ(view->eval("__whole('#note', '.box')"), "true");
  double x = 0;
  double y = 0;
  ASSERT_EQ(std::sscanf(centre.c_str(), "[%lf,%lf]", &x, &y), 2) << centre;
  // Clicks at the remembered point and not through click_on, which would look up the centre of a
  // button that is no longer laid out.
  view->click(x, y);
  PageView::pump(100);
  // Where the button was, the prompt is only something to drag.
  EXPECT_EQ(view->eval("__take()"), R"([["start_dragging"]])");
}

// The expected list holds four calls in the order of the steps: Allow, Deny, Escape, Allow. Enter,
// "a" and space add nothing. The last click shows that the page still takes an answer after
// earlier ones, here ones that the host has refused.
TEST(AskPage, AnswersWithItsButtonsAndEscapeOnly) {
  auto view = open_ask_taking_clicks();
  click_on(*view, "#allow");
  click_on(*view, "#deny");
  // These keys are dispatched by script on the body. Keys that pass through GTK to a focused
  // button have a test of their own below.
  view->eval("__key('Enter'); __key('a'); __key(' ')");
  view->eval("__key('Escape')");
  click_on(*view, "#allow");
  EXPECT_EQ(view->eval("document.getElementById('allow').textContent"), R"("Allow")");
  EXPECT_EQ(view->eval("document.getElementById('deny').textContent"), R"("Don't allow")");
  EXPECT_EQ(view->eval("__take()"),
            R"([["answer_ask",{"allow":true}],["answer_ask",{"allow":false}],)"
            R"(["answer_ask",{"allow":false}],["answer_ask",{"allow":true}]])");
  // A rejection is reported as unhandled some time after the call, so the page gets 100 ms before
  // the counter is read.
  PageView::pump(100);
  EXPECT_EQ(view->eval("window.__unhandled"), "0");
}

// Only the user's own clicks answer: a click made by a script is not one.
TEST(AskPage, ClicksMadeByScriptsDoNotAnswer) {
  // Waiting for the buttons to be on first matters: otherwise the first second alone would explain
  // why nothing was sent.
  auto view = open_ask_taking_clicks();
  view->eval("document.getElementById('allow').click()");
  // The second attempt puts a mousedown before the click, so that it looks more like a real press.
  // It also shows that a press on the button does not start a drag.
  view->eval(
      "document.getElementById('allow').dispatchEvent(new MouseEvent('mousedown', "
      "{bubbles: true})); document.getElementById('allow').click()");
  // Where the button was, the prompt is only something to drag.
  EXPECT_EQ(view->eval("__take()"), "[]");
}

// The second click of a double click that opened the prompt, or any click in the prompt's first
// second, lands on switched-off buttons; each such press starts the second again, so a rhythm of
// clicks never reaches "Allow". Escape refuses at any time.
TEST(AskPage, ButtonsTakeNoClickUntilThePromptHasBeenUpForASecond) {
  auto view = open_ask();
  EXPECT_FALSE(takes_clicks(*view));
  EXPECT_EQ(view->eval("__css('#allow', 'opacity')"), R"("0.4")");
  EXPECT_EQ(view->eval("__css('#deny', 'opacity')"), R"("0.4")");
  // Both buttons are tried, since a refusal by accident is held back just as an "Allow" is.
  click_on(*view, "#allow");
  click_on(*view, "#deny");
  EXPECT_EQ(view->eval("__take()"), "[]");
  // A pass lasts at least 540 ms: 300 ms of pumping here and 240 ms inside click(). Four passes
  // therefore take more than two seconds, while two presses stay well under a second apart. The
  // buttons would come on during the loop if a press did not start the wait again.
  for (int i = 0; i < 4; ++i) {
    PageView::pump(300);
    click_on(*view, "#allow");  // every 0.4 s or so
    EXPECT_FALSE(takes_clicks(*view)) << i;
  }
  EXPECT_EQ(view->eval("__take()"), "[]");
  // The bound is below 1000 because the second runs from the press, and click() pumps for 30, 30
  // and 100 ms after it. About 840 ms are left when the measuring starts, less what the script
  // calls use up.
  EXPECT_GE(wait_until_takes_clicks(*view), std::chrono::milliseconds(800));
  EXPECT_EQ(view->eval("__css('#allow', 'opacity')"), R"("1")");
  click_on(*view, "#allow");
  EXPECT_EQ(view->eval("__take()"), R"([["answer_ask",{"allow":true}]])");

  // A new page, so that Escape is pressed within its first second, while the buttons are still
  // off.
  auto refused = open_ask();
  refused->press_key(GDK_KEY_Escape);
  EXPECT_EQ(refused->eval("__take()"), R"([["answer_ask",{"allow":false}]])");
}

// A prompt that loses the focus, is hidden, moved or resized has not been in front of the user
// for that second any more.
TEST(AskPage, AChangeOfFocusVisibilityOrSizeStartsTheSecondAgain) {
  for (const char* change :
       {"window.dispatchEvent(new Event('blur'))", "window.dispatchEvent(new Event('focus'))",
        "document.dispatchEvent(new Event('visibilitychange'))",
        "window.dispatchEvent(new Event('resize'))"}) {
    // Starts with the buttons on, so that finding them off after the event can be put down to the
    // event.
    auto view = open_ask_taking_clicks();
    view->eval(change);
    EXPECT_FALSE(takes_clicks(*view)) << change;
    // This press lands on switched-off buttons and starts the second once more, so the lower bound
    // below counts from here and not from the event.
    click_on(*view, "#allow");
    EXPECT_EQ(view->eval("__take()"), "[]") << change;
    EXPECT_GE(wait_until_takes_clicks(*view), std::chrono::milliseconds(800)) << change;
  }
}

TEST(AskPage, RealKeysOnAFocusedButtonDoNotAnswerButEscapeDoes) {
  auto view = open_ask();
  for (const char* button : {"allow", "deny"}) {
    // A browser turns Enter or space on a focused button into a click, so the button gets the
    // focus first, and the next line makes sure that it did. Without the focus the keys would
    // prove nothing about the buttons.
    view->eval(std::string("document.getElementById('") + button + "').focus()");
    EXPECT_EQ(view->eval("document.activeElement.id"), std::string("\"") + button + "\"");
    view->press_key(GDK_KEY_Return);
    view->press_key(GDK_KEY_KP_Enter);
    view->press_key(GDK_KEY_space);
    EXPECT_EQ(view->eval("__take()"), "[]") << button;
  }
  // Sent while "deny" still has the focus, which shows that Escape answers even when a button
  // would receive the key.
  view->press_key(GDK_KEY_Escape);
  EXPECT_EQ(view->eval("__take()"), R"([["answer_ask",{"allow":false}]])");
}

// The replacements for setInterval and clearInterval go in with the prelude, so they are there
// when the page's script asks for its timer. The fake timer hands out the id 7 and never fires:
// time passes when __tick calls the recorded function, and the test does not have to wait for a
// minute.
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
  // One timer with a period of 1000 ms. A second timer would make this "2:1000".
  EXPECT_EQ(view->eval("window.__ticks.length + ':' + window.__ticks[0][1]"), R"("1:1000")");
  // The raw string needs the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (60s)")x");
  view->eval("__tick(1)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (59s)")x");
  // With the single tick before, this makes 60 ticks, and 60 seconds less 60 is 0.
  view->eval("__tick(59)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (0s)")x");
  // The fake clearInterval stops nothing, so the function can be called past the end. The text
  // must stay at 0s and not go on to -1s.
  view->eval("__tick(5)");
  EXPECT_EQ(view->eval(text), R"x("No answer = don't allow (0s)")x");
  // True when the page cleared the id that the fake setInterval gave it, and not some other value.
  EXPECT_EQ(view->eval("window.__cleared"), "true");
  // Where the button was, the prompt is only something to drag.
  EXPECT_EQ(view->eval("__take()"), "[]");
}

// The presses are dispatched by script, and dragging starts all the same: unlike an answer, a drag
// does not need a trusted event. No wait is needed either, as dragging works from the start.
TEST(AskPage, PrimaryButtonOnTheBoxStartsDraggingButNotOnButtons) {
  struct Case {
    const char* selector;
    int button;
    const char* calls;
  };
  // Buttons are numbered as in DOM mouse events: 0 is the primary one, 1 the middle and 2 the
  // secondary. The rows with h1 differ in that number alone, so they show that the button decides
  // and not the element.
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
  // One page serves all the rows, because __take empties the record whenever it is read.
  auto view = open_ask();
  for (const auto& c : cases) {
    view->eval(std::string("__press('") + c.selector + "', " + std::to_string(c.button) + ")");
    EXPECT_EQ(view->eval("__take()"), c.calls) << c.selector << " button " << c.button;
  }
}

// The positions follow from the styles. In a window of 400 by 200 with a 2 px border and padding
// of 18 and 20 px, the button row must end at 200 - 2 - 18 = 180 and "Allow" at 400 - 2 - 20 =
// 378. A change to the border or the padding has to be made in both places.
TEST(AskPage, LooksAsDesigned) {
  auto view = open_ask_taking_clicks();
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
  // 14 * 1.45 is 20.3, and the tolerance covers rounding in the computed pixel value.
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
  // The markup in the second text must show up letter for letter and create no b element. With no
  // indicator set, the banner falls back to a text without a name.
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
  // The global is replaced first and the function called after it, as the function takes no
  // arguments and reads its text from there. If the page had no such function, the call would be
  // skipped and the old text would fail the check below.
  view->eval(
      R"(window.__TANDEMO_INDICATOR = { text: "Ada · controlling your screen", control: true };
         window.__setIndicator && window.__setIndicator();)");
  EXPECT_EQ(view->eval("document.getElementById('status').textContent"),
            R"("Ada · controlling your screen")");
}

// A stopKey that is left out counts as held, and false takes the hint away. The three steps run in
// one page, so the last one shows that the hint also comes back.
TEST(BannerPage, HintsAtTheStopKeyOnlyWhileTheHelperHoldsIt) {
  const std::string title = "document.getElementById('status').getAttribute('title')";
  auto view = open_banner(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true };)");
  EXPECT_EQ(view->eval(title), R"("Ctrl+Alt+S also stops")");
  view->eval(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true, stopKey: false };
                window.__setIndicator();)");
  // The attribute is gone and not just empty: null without quotes is JSON's null, while an empty
  // title would come back as a pair of quotes.
  EXPECT_EQ(view->eval(title), "null");
  view->eval(R"(window.__TANDEMO_INDICATOR = { text: "Ada", control: true };
                window.__setIndicator();)");
  EXPECT_EQ(view->eval(title), R"("Ctrl+Alt+S also stops")");
}

// A scroll width above the client width proves that the text is really cut. The height limit of 16
// px leaves room for one line of 13 px but not for two, which would take 26.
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

// The program's words after the peer's name are drawn whole and left to right whatever the
// name: a long name gives way with an ellipsis, an override in it turns nothing after it.
TEST(BannerPage, APeerNameNeitherTurnsNorCutsOffTheProgramsWords) {
  struct Case {
    const char* name;
    const char* words;
    const char* drawn;  // what the status line draws, left to right
  };
  // Kept in a variable that outlives the table, because the row for it stores a pointer into this
  // string.
  const std::string long_name =
      "Someone with a remarkably long display name that goes on and on and on";
  // The last row has no drawn text, as the place where a long name is cut depends on the fonts.
  // The drawing check is skipped for it, and the words are still checked for being whole.
  const Case cases[] = {
      {"Alice\u202E", " \u00B7 controlling your screen", "Alice \u00B7 controlling your screen"},
      {"\u202EboB", " \u00B7 sharing your screen", "Bob \u00B7 sharing your screen"},
      {long_name.c_str(), " \u00B7 controlling your screen", nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.name) + c.words;
    // The name goes along separately from the text that begins with it, which lets the page put
    // the name and the words into elements of their own.
    auto view = open_banner("window.__TANDEMO_INDICATOR = { text: \"" + text +
                            "\", control: true, name: \"" + c.name + "\" };");
    // The text content keeps the full name even where an ellipsis is drawn: the banner cuts by
    // style, while the prompt shortens the text itself.
    EXPECT_EQ(view->eval("document.getElementById('status').textContent"), "\"" + text + "\"");
    EXPECT_EQ(view->eval("document.querySelector('#status .words').textContent"),
              "\"" + std::string(c.words) + "\"");
    EXPECT_EQ(view->eval("__whole('#status .words', '#status')"), "true") << c.name;
    if (c.drawn) {
      EXPECT_EQ(view->eval("__drawn('#status')"), "\"" + std::string(c.drawn) + "\"") << c.name;
    }
  }
  // The long name is opened again to look at the element that gives way. It has to overflow by
  // itself, while the line stays one line high and the Stop button stays inside the window.
  auto view = open_banner("window.__TANDEMO_INDICATOR = { text: \"" + long_name +
                          " \u00B7 controlling your screen\", control: true, name: \"" + long_name +
                          "\" };");
  EXPECT_EQ(view->eval(R"js(
    (() => {
      const name = document.querySelector("#status .name");
      const status = document.getElementById("status");
      const stop = document.getElementById("stop").getBoundingClientRect();
      return [name.scrollWidth > name.clientWidth, getComputedStyle(name).textOverflow,
              getComputedStyle(name).unicodeBidi, getComputedStyle(name).fontWeight,
              status.getBoundingClientRect().height <= 16, stop.right <= innerWidth];
    })())js"),
            R"([true,"ellipsis","isolate","600",true,true])");
  // An update to a name that no longer matches shows the plain text.
  view->eval(R"(window.__TANDEMO_INDICATOR = { text: "Sharing your screen" };
                window.__setIndicator();)");
  // The count after the colon is the number of elements within the status line. Zero means that
  // the separate name and words of the earlier update are gone and plain text has taken their
  // place.
  EXPECT_EQ(view->eval("document.getElementById('status').textContent + ':' + "
                       "document.querySelectorAll('#status *').length"),
            R"("Sharing your screen:0")");
}

TEST(BannerPage, StopButtonStopsTheSessionAndNothingDragsTheWindow) {
  // No press anywhere on the banner asks to move it: a controlling peer could drag the Stop
  // button off the screen.
  auto view = open_banner();
  // The loop covers the bar, its dot, its text and the Stop button, with the primary and the
  // secondary button. A press alone does not stop the session either: that takes a click.
  for (const char* selector : {".bar", ".dot", "#status", "#stop"}) {
    for (int button : {0, 2}) {
      view->eval(std::string("__press('") + selector + "', " + std::to_string(button) + ")");
      EXPECT_EQ(view->eval("__take()"), "[]") << selector << " button " << button;
    }
  }
  // A click made by a script is enough here, unlike on the consent prompt, where the same call
  // does not count as an answer.
  view->eval("document.getElementById('stop').click()");
  EXPECT_EQ(view->eval("__take()"), R"([["stop_session"]])");
  EXPECT_EQ(view->eval("document.getElementById('stop').textContent"), R"("Stop sharing")");
  // Gives the refused stop_session call time to show up as an unhandled rejection before the
  // counter is read.
  PageView::pump(100);
  EXPECT_EQ(view->eval("window.__unhandled"), "0");
}

// In the script at the end, a rule that is not found gives an empty entry in the array instead of
// an exception, so a failure shows which of the three is missing. The keyframes are also matched
// by name with the animation that the dot uses, since an unused rule would pulse nothing.
TEST(BannerPage, LooksAsDesigned) {
  auto view = open_banner();
  expect_styles(*view, {
                           {"body", "font-family", R"(system-ui, \"Segoe UI\", sans-serif)"},
                           // Clear around the pill, which carries the dark fill itself.
                           {"body", "background-color", "rgba(0, 0, 0, 0)"},
                           {".bar", "background-color", "rgb(23, 23, 23)"},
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
  // No indicator was set for this page, so the hint at the stop key is there by default.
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
  // Counts script elements and the body's children. The recording host is injected by WebKit and
  // adds no element, so it does not disturb the count.
  EXPECT_EQ(view->eval("document.scripts.length + ':' + document.body.children.length"),
            R"("0:0")");
  // A body without content has no height of its own, so the page's styles have to stretch it over
  // the window, here 4 px high.
  EXPECT_EQ(view->eval("document.body.getBoundingClientRect().height === innerHeight"), "true");
}

TEST(IndexPage, ShowsTheProductNameOnly) {
  auto view = open("index.html", 300, 100);
  EXPECT_EQ(view->eval("document.title"), R"("Tandemo")");
  // Trimmed, because the line breaks between the tags are part of the text content as well.
  EXPECT_EQ(view->eval("document.body.textContent.trim()"), R"("Tandemo")");
  EXPECT_EQ(view->eval("document.querySelectorAll('style, script, link').length"), "0");
}

TEST(AllPages, AreSelfContainedEnglishUtf8) {
  // A page added to the helper has to be added to this list too, as nothing here searches for page
  // files.
  for (const char* page : {"index.html", "ask.html", "banner.html", "border.html"}) {
    auto view = open(page, 400, 200);
    // The zeros stand for resources the page fetched, elements that refer to other files, and
    // style sheet imports. The first is what really happened during the load, and the other two
    // also catch a reference that fetched nothing. The page's own document is not among the
    // resource entries.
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
  // Comes first because it takes GoogleTest's own flags out of argv, so gtk_init sees what is
  // left.
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests opens no window, so it works without starting a display server.
  if (testing::GTEST_FLAG(list_tests))
    return RUN_ALL_TESTS();

  // The result is held in main until the tests are done, as their windows live on this display. If
  // the server does not start, the program ends with status 1 before a test runs.
  auto display = tandemo_helper::XvfbServer::start();
  if (!display) {
    std::fprintf(stderr, "pages_test: %s\n", display.error().message.c_str());
    return 1;
  }
  // The environment has to be ready before gtk_init, which opens the display. The last argument
  // replaces a DISPLAY that is already set, so the windows do not appear on the desktop of whoever
  // runs the tests.
  setenv("DISPLAY", (*display)->display().c_str(), 1);
  // Keeps GTK from starting its accessibility bridge, which would look for a session bus.
  setenv("NO_AT_BRIDGE", "1", 1);
  // With this variable set, GDK could choose the Wayland session over the X display set above.
  unsetenv("WAYLAND_DISPLAY");
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}
