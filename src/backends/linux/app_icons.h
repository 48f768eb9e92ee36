#pragma once

// The program's icon, compiled in as PNG files: decoded for the windows and the tray.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>
#include <vector>

#include "backends/linux/gobject_ptr.h"
#include "base/embedded_file.h"

namespace tandemo_helper {

namespace generated {
std::span<const EmbeddedFile> icon_files();
}

// The program's icon as PNG files keyed by their pixel size ("32", "128", "256").
inline std::span<const EmbeddedFile> app_icon_files() {
  return generated::icon_files();
}

// Every file that decodes, in the given order; one that does not is left out.
std::vector<GObjectPtr<GdkPixbuf>> decode_icons(std::span<const EmbeddedFile> pngs);

// The icon of every window the program opens from now on.
void set_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons);

}  // namespace tandemo_helper
