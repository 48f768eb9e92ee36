#pragma once

// An owned reference to a GVariant: D-Bus replies, their unpacked values and floating
// parameters once sunk.

#include <glib.h>

#include "base/handle.h"

namespace tandemo_helper {

using GVariantPtr = Handle<GVariant, g_variant_unref>;

}  // namespace tandemo_helper
