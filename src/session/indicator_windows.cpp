#include "session/indicator_windows.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "session/indicator_geometry.h"
#include "session/window_roles.h"

namespace tandemo_helper {
namespace {

constexpr Rgba kBorderRed{220, 38, 38, 255};
constexpr Rgba kBannerBlack{23, 23, 23, 255};

std::string json_string_or(const std::string& text, const char* fallback) {
  try {
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
    return fallback;
  }
}

}  // namespace

std::optional<IndicatorText> indicator_text(const std::optional<std::string>& controller_name,
                                            const std::optional<std::string>& sharing_name) {
  if (controller_name)
    return IndicatorText{*controller_name + " \u00B7 controlling your screen", true, true,
                         *controller_name};
  if (sharing_name)
    return IndicatorText{*sharing_name + " \u00B7 sharing your screen", false, true, *sharing_name};
  return std::nullopt;
}

std::string indicator_script(const IndicatorText& indicator) {
  return "window.__TANDEMO_INDICATOR = { text: " + json_string_or(indicator.text, "\"\"") +
         ", control: " + (indicator.control ? "true" : "false") +
         (indicator.stop_key ? "" : ", stopKey: false") +
         (indicator.name.empty() ? "" : ", name: " + json_string_or(indicator.name, "\"\"")) +
         " }; window.__setIndicator && window.__setIndicator();";
}

WindowOptions border_window_options(const char* label) {
  WindowOptions options = window_options_for(WindowRole::kIndicatorStrip);
  options.label = label;
  options.content = {WindowContent::Kind::kAppPage, "/border.html"};
  options.title = "Screen shared";
  // Shown once placed, at the edge it belongs to.
  options.visible = false;
  options.background_color = kBorderRed;
  return options;
}

WindowOptions banner_window_options(const IndicatorText& indicator,
                                    const std::optional<Monitor>& primary) {
  WindowOptions options = window_options_for(WindowRole::kIndicatorBanner);
  options.label = kBannerLabel;
  options.content = {WindowContent::Kind::kAppPage, "/banner.html"};
  options.title = "Screen shared";
  options.top_frame_scripts.push_back(indicator_script(indicator));
  options.background_color = kBannerBlack;
  options.width = kBannerWidth;
  options.height = kBannerHeight;
  // The pill of banner.html, whose dark corners would show on a light desktop.
  options.rounded_ends = true;
  const LogicalPoint at = banner_position(primary);
  const double scale = primary ? primary->scale_factor : 1.0;
  options.position = PhysicalPosition{static_cast<int32_t>(std::lround(at.x * scale)),
                                      static_cast<int32_t>(std::lround(at.y * scale))};
  return options;
}

IndicatorWindows::IndicatorWindows(WindowShell& shell, Guarded<SessionState>& session,
                                   std::function<void()> stop_all,
                                   std::function<bool()> stop_key_registered)
    : shell_(shell),
      session_(session),
      stop_all_(std::move(stop_all)),
      stop_key_registered_(std::move(stop_key_registered)) {}

void IndicatorWindows::refresh() {
  auto [controller, sharing] =
      session_.lock([](SessionState& s) { return std::pair(s.controller_name, s.sharing_name); });
  refresh(controller, sharing);
}

void IndicatorWindows::refresh(const std::optional<std::string>& controller,
                               const std::optional<std::string>& sharing) {
  std::optional<IndicatorText> indicator = indicator_text(controller, sharing);
  if (!indicator) {
    remove_all();
    return;
  }
  indicator->stop_key = stop_key_registered_();

  // Strips are made once per session and stay where they were put, even if monitors change.
  if (std::none_of(strips_.begin(), strips_.end(),
                   [this](const std::shared_ptr<Window>& strip) { return still_shown(strip); }))
    create_border_strips();

  if (still_shown(banner_)) {
    (void)banner_->eval(indicator_script(*indicator));
    return;
  }
  banner_.reset();
  WindowOptions options = banner_window_options(*indicator, shell_.primary_monitor());
  options.on_lost = [this] { banner_lost(); };
  options.on_unresponsive = [this] { banner_unresponsive(); };
  Result<std::shared_ptr<Window>> banner = shell_.create_window(options);
  if (banner)
    banner_ = std::move(*banner);
  else if (controller)
    stop_all_();
}

void IndicatorWindows::remove_all() {
  banner_rebuilds_ = 0;
  // All five leave the screen first; their web views are torn down once they are gone.
  for (const std::shared_ptr<Window>& strip : std::exchange(strips_, {}))
    (void)strip->dismiss();
  if (std::shared_ptr<Window> banner = std::exchange(banner_, nullptr))
    (void)banner->dismiss();
}

bool IndicatorWindows::still_shown(const std::shared_ptr<Window>& window) const {
  return window && shell_.window(window->label()) == window;
}

void IndicatorWindows::banner_lost() {
  if (std::shared_ptr<Window> banner = std::exchange(banner_, nullptr))
    (void)banner->dismiss();
  // A banner whose page is gone has no Stop button, and one taken off the screen is no way to
  // stop at all. It is built again, with the text of now, a few times in a session; one that
  // cannot be kept up ends control, as when it cannot be built. While only sharing, the next
  // refresh tries again.
  if (banner_rebuilds_ < kBannerRebuilds) {
    ++banner_rebuilds_;
    refresh();
    return;
  }
  if (session_.lock([](SessionState& s) { return s.controller_name.has_value(); }))
    stop_all_();
}

void IndicatorWindows::banner_unresponsive() {
  // A banner whose page hangs shows its Stop button, and the button does nothing: control ends
  // at once, as when the banner cannot be built, rather than after rebuilds that may share the
  // hung page's fate. While only sharing it is built again, as a lost one is.
  if (session_.lock([](SessionState& s) { return s.controller_name.has_value(); })) {
    if (std::shared_ptr<Window> banner = shell_.window(kBannerLabel))
      (void)banner->dismiss();
    stop_all_();
    return;
  }
  banner_lost();
}

void IndicatorWindows::create_border_strips() {
  strips_.clear();
  bool all_good = true;
  for (const BorderStrip& strip : border_strips(shell_.primary_monitor())) {
    Result<std::shared_ptr<Window>> window =
        shell_.create_window(border_window_options(strip.label));
    if (!window) {
      all_good = false;
      continue;
    }
    strips_.push_back(*window);
    (void)(*window)->set_outer_bounds(PhysicalPosition{strip.rect.x, strip.rect.y},
                                      PhysicalSize{strip.rect.width, strip.rect.height});
    (void)(*window)->show();
    // A strip that would swallow clicks must not stay on screen, whatever the shell promised.
    Result<bool> through = (*window)->passes_clicks_through();
    if (!through || !*through)
      all_good = false;
  }
  if (all_good)
    return;
  for (const std::shared_ptr<Window>& strip : std::exchange(strips_, {}))
    (void)strip->destroy();
}

}  // namespace tandemo_helper
