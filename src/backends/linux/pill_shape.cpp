#include "backends/linux/pill_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tandemo_helper {
namespace {

// The X server's copy of the shape, in device pixels: a shape given through GDK would be in
// logical pixels, with steps as coarse as the scale.
void shape_x11_window(GdkWindow* surface, int width, int height) {
  CairoRegion region = pill_region(width, height);
  const int count = cairo_region_num_rectangles(region.get());
  std::vector<XRectangle> rectangles;
  rectangles.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region.get(), i, &r);
    rectangles.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                    static_cast<unsigned short>(r.width),
                                    static_cast<unsigned short>(r.height)});
  }
  Display* display = GDK_WINDOW_XDISPLAY(surface);
  const ::Window window = GDK_WINDOW_XID(surface);
  // What shows of the window, and where it takes clicks: those at the corners reach what lies
  // below. cairo keeps its rectangles in rows from the top, each row from the left.
  for (int kind : {ShapeBounding, ShapeInput}) {
    XShapeCombineRectangles(display, window, kind, 0, 0, rectangles.data(), count, ShapeSet,
                            YXBanded);
  }
}

void shape(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (surface == nullptr)
    return;
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  if (GDK_IS_X11_WINDOW(surface)) {
    const int scale = std::max(1, gdk_window_get_scale_factor(surface));
    shape_x11_window(surface, width * scale, height * scale);
    return;
  }
  // A Wayland surface's input region is in its own (logical) coordinates.
  CairoRegion region = pill_region(width, height);
  gdk_window_input_shape_combine_region(surface, region.get(), 0, 0);
}

void on_realize(GtkWidget* window, gpointer) {
  shape(window);
}

void on_size_allocate(GtkWidget* window, GdkRectangle*, gpointer) {
  shape(window);
}

}  // namespace

CairoRegion pill_region(int width, int height) {
  CairoRegion region(cairo_region_create());
  if (width <= 0 || height <= 0)
    return region;
  const double radius = std::min(width, height) / 2.0;
  for (int y = 0; y < height; ++y) {
    // How far the pill's outline lies inside the left and right edges on this row's centre line.
    const double centre = y + 0.5;
    const double from_curve = centre < radius            ? radius - centre
                              : centre > height - radius ? centre - (height - radius)
                                                         : 0.0;
    const double inset =
        radius - std::sqrt(std::max(0.0, radius * radius - from_curve * from_curve));
    // The pixels whose centres lie at or past the inset on either side.
    const int first = static_cast<int>(std::ceil(inset - 0.5));
    const int end = width - first;
    if (end <= first)
      continue;
    const cairo_rectangle_int_t row{first, y, end - first, 1};
    cairo_region_union_rectangle(region.get(), &row);
  }
  return region;
}

void keep_pill_shaped(GtkWidget* window) {
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
}

}  // namespace tandemo_helper
