/*
 * Turns a Menu into a GTK menu widget and reads accelerator text; an activated item reaches the
 * entry's on_menu handler through a small record tied to its signal connection.
 */
#include "platform/tray_entry.hpp"

namespace corvale::platform {
namespace {

struct MenuItemSignal {
  App* app;
  TrayIconEntry* entry;  // lives as long as the application
  std::string item_id;
};

void on_menu_item_activate(GtkMenuItem*, gpointer data) {
  auto* signal = static_cast<MenuItemSignal*>(data);
  // The handler is looked up at activation and may be empty, when the builder was given none; the
  // click then does nothing.
  if (signal->entry->on_menu) signal->entry->on_menu(*signal->app, signal->item_id);
}

}  // namespace

bool parse_accelerator(const std::string& text, guint& key, GdkModifierType& modifiers) {
  key = 0;
  modifiers = GdkModifierType(0);
  gtk_accelerator_parse(text.c_str(), &key, &modifiers);
  // GTK reports text it cannot read by a zero key, so the key alone tells success.
  return key != 0;
}

GObjectPtr<GtkWidget> build_menu(App& app, TrayIconEntry& entry, const Menu& menu) {
  // A new widget has a floating reference; sinking it gives the smart pointer one of its own to
  // release.
  auto widget = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& item : menu.items) {
    GtkWidget* menu_item = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(menu_item, item.enabled);
    guint key = 0;
    GdkModifierType modifiers{};
    if (item.accelerator && parse_accelerator(*item.accelerator, key, modifiers)) {
      // This only draws the shortcut beside the label; no accelerator group is connected here.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(menu_item))), key,
                                modifiers);
    }
    g_signal_connect_data(menu_item, "activate", G_CALLBACK(on_menu_item_activate),
                          new MenuItemSignal{&app, &entry, item.id},
                          delete_closure_data<MenuItemSignal>, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(widget.get()), menu_item);
  }
  // The library exports only what is shown at the time the menu is set.
  gtk_widget_show_all(widget.get());
  return widget;
}
}  // namespace corvale::platform
