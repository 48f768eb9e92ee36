#include "platform/linux/lean_web_settings.h"

namespace tandemo_helper {

void apply_lean_web_view_settings(WebKitSettings* settings, bool shows_app_page) {
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!shows_app_page)
    return;
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
}

}  // namespace tandemo_helper
