/*
 * Finds a container's internal children by walking it twice, with gtk_container_forall and
 * gtk_container_foreach, and keeps the widgets only the first walk reached; the release removes
 * these from the view.
 */
#include "backends/linux/web_view_children.h"

#include <algorithm>
#include <vector>

namespace tandemo_helper {
namespace {

void collect(GtkWidget* child, gpointer list) {
  static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
}

}  // namespace

std::vector<GtkWidget*> internal_children(GtkWidget* view) {
  std::vector<GtkWidget*> all;
  if (!GTK_IS_CONTAINER(view))
    return all;
  std::vector<GtkWidget*> ordinary;
  gtk_container_forall(GTK_CONTAINER(view), collect, &all);
  gtk_container_foreach(GTK_CONTAINER(view), collect, &ordinary);
  // Ordinary children (the engine's dialogs and pop-ups) go with the view's own destroy.
  std::erase_if(
      all, [&](GtkWidget* child) { return std::ranges::find(ordinary, child) != ordinary.end(); });
  return all;
}

void release_internal_children(GtkWidget* view) {
  // The list is complete before the first removal, so taking a child off does not disturb a walk
  // in progress.
  for (GtkWidget* child : internal_children(view)) {
    if (gtk_widget_get_parent(child) == view)
      gtk_container_remove(GTK_CONTAINER(view), child);
  }
}

}  // namespace tandemo_helper
