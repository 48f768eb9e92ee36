/*
 * Turns off hardware acceleration in the WebKit settings object it is given, leaving its other
 * settings alone.
 */
#include "backends/linux/lean_web_settings.h"

namespace tandemo_helper {

void apply_lean_web_view_settings(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace tandemo_helper
