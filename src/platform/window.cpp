/*
 * Makes the GTK windows of the program, turns their signals into window events and carries out
 * requests on them. create_window enters a window and its main web view in the registry under one
 * label, and the later calls find the window again by that label. Signal handlers go the other
 * way: each builds a WindowEvent and passes it with the label to dispatch_window_event. Reads wait
 * for the main thread and return a result, while changes are posted to it and return nothing.
 */
#include <gtk/gtk.h>

#include "platform/app_impl.hpp"
#include "platform/core/asset_protocol.hpp"
#include "platform/core/runtime.hpp"
#include "platform/gobject.hpp"

namespace corvale::platform {
namespace {

// One per window, shared by its four signal handlers. The label is a copy, so the handlers can
// name the window without looking up its registry entry. No real size equals -1, so the first
// configure event counts as a resize.
struct WindowSignals {
  App::Impl* impl;
  std::string label;
  int width = -1, height = -1;  // the last size seen, so that moves are not taken for resizes
};

// Listeners must decide while the event is being dispatched, because the flag is read as soon as
// dispatch_window_event returns. TRUE stops GTK's default handling, which would destroy the
// window; FALSE lets it go on.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  WindowEvent event{WindowEvent::Kind::close_requested};
  dispatch_window_event(*signals->impl, signals->label, event);
  return event.close_prevented ? TRUE : FALSE;
}

gboolean on_configure_event(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  if (configure->width == signals->width && configure->height == signals->height) return FALSE;
  signals->width = configure->width;
  signals->height = configure->height;
  WindowEvent event{WindowEvent::Kind::resized};
  dispatch_window_event(*signals->impl, signals->label, event);
  return FALSE;
}

// The event carries no scale; a listener that needs the new one can ask read_window_scale_factor.
void on_scale_factor_changed(GObject*, GParamSpec*, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  WindowEvent event{WindowEvent::Kind::scale_factor_changed};
  dispatch_window_event(*signals->impl, signals->label, event);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  WindowEvent event{WindowEvent::Kind::destroyed};
  dispatch_window_event(*signals->impl, signals->label, event);
}

// Module views lie over the main view at the rectangles we keep for them.
gboolean on_get_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* rect, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const char* label =
      static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "corvale-label"));
  WebViewEntry* entry = label != nullptr ? impl->web_view(label) : nullptr;
  // FALSE leaves the placing to GTK's default, by the widget's alignment and margins.
  if (entry == nullptr) return FALSE;
  // Logical pixels are GTK's own unit, so the kept rectangle is used as it is.
  rect->x = static_cast<int>(entry->position.x);
  rect->y = static_cast<int>(entry->position.y);
  // Fractions are cut off, so a width of 300.7 becomes 300, and a negative size becomes 0, since
  // GTK takes no negative allocation.
  rect->width = entry->size.width > 0 ? static_cast<int>(entry->size.width) : 0;
  rect->height = entry->size.height > 0 ? static_cast<int>(entry->size.height) : 0;
  return TRUE;
}

// The task may run after the caller has returned, so it holds its own copy of the label instead of
// the reference. The window is looked up only when the task runs; if it is gone by then, nothing
// happens and the caller is not told.
template <class F>
void on_window(const WindowRef& ref, F fn) {
  App::Impl* impl = &ref.app->impl();
  post_to_main_thread([impl, label = ref.label, fn = std::move(fn)] {
    if (WindowEntry* entry = impl->window(label)) fn(*entry);
  });
}

}  // namespace

// Returns an empty pointer unless the pixels are exactly four bytes each with no row padding: a 16
// by 16 image needs 1024 bytes. The product is computed in size_t, so it does not wrap at 32 bits.
GObjectPtr<GdkPixbuf> rgba_pixbuf(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
  // image need not outlive this call.
  g_autoptr(GBytes) bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  return pixbuf;
}

// Calls GTK directly instead of posting, so it must run on the main thread.
os::Status create_window(App::Impl& impl, const WindowSettings& settings) {
  auto entry = std::make_unique<WindowEntry>();
  entry->label = settings.label;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  entry->window = GTK_WINDOW(window);
  gtk_window_set_title(entry->window, settings.title.c_str());
  gtk_window_set_default_size(entry->window, static_cast<int>(settings.width),
                              static_cast<int>(settings.height));
  gtk_window_set_resizable(entry->window, settings.resizable);
  gtk_window_set_decorated(entry->window, settings.decorations);
  gtk_window_set_deletable(entry->window, settings.closable);
  gtk_window_set_accept_focus(entry->window, settings.focus);
  // A limit given for one side only leaves the other open: a minimum width of 400 alone gives 400
  // by 0, and a maximum width alone leaves the height at G_MAXSHORT, 32767.
  if (settings.min_width || settings.min_height || settings.max_width || settings.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    if (settings.min_width || settings.min_height) {
      geometry.min_width = static_cast<int>(settings.min_width.value_or(0));
      geometry.min_height = static_cast<int>(settings.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (settings.max_width || settings.max_height) {
      geometry.max_width = static_cast<int>(settings.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(settings.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(entry->window, nullptr, &geometry,
                                  static_cast<GdkWindowHints>(hints));
  }
  if (auto icon = impl.app->context().default_window_icon) {
    if (auto pixbuf = rgba_pixbuf(*icon)) gtk_window_set_icon(entry->window, pixbuf.get());
  }

  GtkWidget* overlay = gtk_overlay_new();
  entry->overlay = GTK_OVERLAY(overlay);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_get_child_position), &impl);
  gtk_container_add(GTK_CONTAINER(window), overlay);

  // The window's own web view bears the window's label.
  auto view_entry = std::make_unique<WebViewEntry>();
  view_entry->label = settings.label;
  view_entry->window_label = settings.label;
  // Taken before the pointer moves into the registry; the entry stays at its heap address, so the
  // reference holds. The window's entry is moved too, which is why the code below uses the local
  // window pointer.
  WebViewEntry& view = *view_entry;
  {
    std::lock_guard lock(impl.registry_mutex);
    impl.windows.emplace(settings.label, std::move(entry));
    impl.web_views.emplace(settings.label, std::move(view_entry));
  }
  WebKitWebView* web_view = create_web_view(impl, view, {});
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view));

  auto* signals =
      attach_state(window, "corvale-window-signals",
                   std::make_unique<WindowSignals>(WindowSignals{&impl, settings.label}));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), signals);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), signals);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor_changed), signals);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), signals);

  const std::string url = std::string(builtin_origin) + "/" + settings.page;
  webkit_web_view_load_uri(web_view, url.c_str());
  // Shows the contents but not the window itself, which stays hidden unless settings.visible is
  // set. Maximizing and fullscreen come before showing, so the window opens in that state.
  gtk_widget_show_all(overlay);
  if (settings.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  if (settings.visible) gtk_widget_show(window);
  return os::ok_status();
}

os::Result<double> read_window_scale_factor(const WindowRef& ref) {
  App::Impl* impl = &ref.app->impl();
  // Capturing by reference works because this call waits for the result, unlike on_window.
  return run_on_main_thread([&]() -> os::Result<double> {
    WindowEntry* entry = impl->window(ref.label);
    if (entry == nullptr) return os::Error{"window not found"};
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(entry->window)));
  });
}

os::Result<PhysicalSize> read_window_inner_size(const WindowRef& ref) {
  App::Impl* impl = &ref.app->impl();
  return run_on_main_thread([&]() -> os::Result<PhysicalSize> {
    WindowEntry* entry = impl->window(ref.label);
    if (entry == nullptr) return os::Error{"window not found"};
    int width = 0, height = 0;
    gtk_window_get_size(entry->window, &width, &height);
    // GTK reports logical pixels, so 800 by 600 at scale 2 gives 1600 by 1200.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(entry->window));
    return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                        static_cast<std::uint32_t>(height * scale)};
  });
}

// Matters for close_requested, where on_delete_event reads the flag after dispatch.
void prevent_window_close(WindowEvent& event) { event.close_prevented = true; }

void hide_window(const WindowRef& ref) {
  on_window(ref, [](WindowEntry& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

void show_window(const WindowRef& ref) {
  on_window(ref, [](WindowEntry& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

void unminimize_window(const WindowRef& ref) {
  on_window(ref, [](WindowEntry& w) { gtk_window_deiconify(w.window); });
}

void focus_window(const WindowRef& ref) {
  on_window(ref, [](WindowEntry& w) { gtk_window_present(w.window); });
}

// The task owns the title, so its text is still there when it runs later.
void set_window_title(const WindowRef& ref, std::string title) {
  on_window(ref, [title = std::move(title)](WindowEntry& w) {
    gtk_window_set_title(w.window, title.c_str());
  });
}

}  // namespace corvale::platform
