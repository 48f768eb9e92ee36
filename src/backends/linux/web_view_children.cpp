#include "backends/linux/web_view_children.h"

#include <algorithm>
#include <vector>

namespace tandemo_helper {
namespace {

void collect(GtkWidget* child, gpointer list) {
  static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
}

}  // namespace

void release_internal_children(GtkWidget* view) {
  if (!GTK_IS_CONTAINER(view))
    return;
  std::vector<GtkWidget*> all;
  std::vector<GtkWidget*> ordinary;
  gtk_container_forall(GTK_CONTAINER(view), collect, &all);
  gtk_container_foreach(GTK_CONTAINER(view), collect, &ordinary);
  for (GtkWidget* child : all) {
    // Ordinary children (the engine's dialogs and pop-ups) go with the view's own destroy.
    if (std::ranges::find(ordinary, child) != ordinary.end())
      continue;
    if (gtk_widget_get_parent(child) == view)
      gtk_container_remove(GTK_CONTAINER(view), child);
  }
}

}  // namespace tandemo_helper
