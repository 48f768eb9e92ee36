#include "backends/linux/app_icons.h"

#include <gtk/gtk.h>

namespace tandemo_helper {

std::vector<GObjectPtr<GdkPixbuf>> decode_icons(std::span<const EmbeddedFile> pngs) {
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  for (const EmbeddedFile& png : pngs) {
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    // A failed write closes the loader itself; a successful one is closed here, once.
    if (!gdk_pixbuf_loader_write(loader.get(), png.bytes.data(), png.bytes.size(), nullptr))
      continue;
    if (!gdk_pixbuf_loader_close(loader.get(), nullptr))
      continue;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      g_object_ref(pixbuf);
      icons.push_back(GObjectPtr<GdkPixbuf>::adopt(pixbuf));
    }
  }
  return icons;
}

void set_default_window_icon(const std::vector<GObjectPtr<GdkPixbuf>>& icons) {
  GList* list = nullptr;
  for (const GObjectPtr<GdkPixbuf>& icon : icons)
    list = g_list_append(list, icon.get());
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

}  // namespace tandemo_helper
