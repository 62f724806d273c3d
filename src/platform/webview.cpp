/*
 * Builds the WebKit views and carries out what callers ask of them by label. Scripts go into a
 * content manager first, and the view is then made around that manager and connected to the
 * handlers that decide on navigation, downloads and permissions. A child view is registered under
 * its label before its WebKit view exists, then laid over its window and loaded. Later requests
 * are posted to the main thread, where the label is looked up afresh.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/app_impl.hpp"
#include "platform/core/asset_protocol.hpp"
#include "platform/core/bridge_message.hpp"
#include "platform/core/runtime.hpp"
#include "platform/core/scripts.hpp"

namespace corvale::platform {
namespace {

// Runs the source at document start in the top frame only, so embedded frames do not get it. With
// no world named it shares the page's own globals; a named world keeps its variables apart from
// the page's.
void add_script(WebKitUserContentManager* manager, std::string_view source,
                const char* world = nullptr) {
  // WebKit wants a terminated C string, which a string_view does not promise.
  const std::string text(source);
  g_autoptr(WebKitUserScript) script =
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
}

// The key goes into the isolated world's script only; the page never sees it. The size bound
// and its refusal are the native side's own.
std::string isolated_bridge_script(const std::string& key) {
  std::string source(scripts::bridge_isolated);
  const auto splice = [&source](std::string_view placeholder, const std::string& text) {
    // Replaces the first occurrence only. The placeholder must be in the script: otherwise find
    // gives npos and replace throws std::out_of_range.
    source.replace(source.find(placeholder), placeholder.size(), text);
  };
  splice("__CORVALE_KEY__", key);
  splice("__CORVALE_MAX_MESSAGE__", std::to_string(max_bridge_message_bytes));
  // Dumping as JSON adds the quotes and escapes, so the text lands in the script as a complete
  // literal.
  splice("__CORVALE_TOO_LARGE__", Json(bridge_message_too_large()).dump());
  return source;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page opens windows of its own
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  // FALSE leaves other kinds of request to WebKit's default handling.
  return FALSE;
}

// Whether a view may show the page: a file or a link dropped onto a view would replace its
// page. No view shows local files, and a window's own view shows only the built-in origin.
bool may_show(const WebViewEntry& entry, std::string_view uri) {
  if (uri.starts_with("file:")) return false;
  // So an https page of another site passes in a child view but not in a window's own, while a
  // file: address is refused in both, before the kind of view matters.
  return entry.child || is_builtin_origin_url(uri);
}

// TRUE tells WebKit that the decision was made here; FALSE leaves it to the default, which goes
// ahead. New-window decisions fall through to that default, and on_create then yields no view for
// them.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && !may_show(*static_cast<const WebViewEntry*>(data), uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // A response the engine cannot show becomes a download.
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

// Clearing waits for the commit, because until then the earlier page is still the one in the view.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new page has no subscriptions yet.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebViewEntry*>(data)->listeners.clear();
}

// Queues fn for the view and returns without a result. Only the label is carried along, not the
// entry, so a view that is gone when the task runs is passed over instead of being reached through
// a stale pointer. The callable is kept in a non-mutable lambda and so must be callable as const.
template <class F>
void on_view(const WebViewRef& ref, F fn) {
  App::Impl* impl = &ref.app->impl();
  post_to_main_thread([impl, label = ref.label, fn = std::move(fn)] {
    if (WebViewEntry* entry = impl->web_view(label)) fn(*impl, *entry);
  });
}

void place_again(App::Impl& impl, WebViewEntry& entry) {
  // The callers store the new position or size in the entry first; this only asks GTK for another
  // layout pass.
  gtk_widget_queue_resize(GTK_WIDGET(entry.view));
  // Without a redraw of the view below, a stale area stays where the child was.
  if (WebViewEntry* main = impl.web_view(entry.window_label)) {
    gtk_widget_queue_draw(GTK_WIDGET(main->view));
  }
}

}  // namespace

// The signal handlers keep the entry's address, so the entry must stay in place as long as the
// view can emit. The returned view still has its floating reference, which the container it is
// added to takes over.
WebKitWebView* create_web_view(App::Impl& impl, WebViewEntry& entry,
                               const std::vector<std::string>& main_frame_init_scripts) {
  g_autoptr(WebKitUserContentManager) manager = webkit_user_content_manager_new();
  // Scripts with the same injection time run in the order they are added, so the bridge comes
  // before plugin scripts and the caller's own.
  add_script(manager, isolated_bridge_script(impl.command_key), bridge_world);
  add_script(manager, scripts::bridge_page);
  for (const Plugin& plugin : impl.plugins) {
    if (!plugin.page_script.empty()) add_script(manager, plugin.page_script);
  }
  if (impl.app->context().settings.bridge.global_object) {
    for (std::string_view script : impl.app->context().global_bridge_scripts) {
      add_script(manager, script);
    }
    // Added after the global scripts, which must run first, and before the caller's init scripts,
    // which therefore run after it.
    add_script(manager, scripts::bridge_seal);
  }
  for (const std::string& script : main_frame_init_scripts) add_script(manager, script);
  install_bridge(impl, manager, entry);

  // Both properties can be set only at construction, hence g_object_new with the manager already
  // filled.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                            "user-content-manager", manager, nullptr));
  entry.view = view;
  // The view gets its own copy of the label, freed along with the view.
  g_object_set_data_full(G_OBJECT(view), "corvale-label", g_strdup(entry.label.c_str()), g_free);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &entry);
  return view;
}

ChildWebViewSpec new_child_web_view(std::string label, std::string url) {
  return ChildWebViewSpec{std::move(label), std::move(url), {}, {}};
}

// Scripts run in the order added, after the platform's, at the start of each top-frame document
// and not just the first.
void add_init_script(ChildWebViewSpec& spec, std::string script) {
  spec.main_frame_init_scripts.push_back(std::move(script));
}

void set_download_handler(ChildWebViewSpec& spec, DownloadHandler handler) {
  spec.download_handler = std::move(handler);
}

// The lambda may capture the arguments by reference because the call waits for its result. An
// unknown window or a label already in use is refused before anything is registered.
os::Result<WebViewRef> add_child_web_view(const WindowRef& window, ChildWebViewSpec spec,
                                          LogicalPosition position, LogicalSize size) {
  App::Impl* impl = &window.app->impl();
  return run_on_main_thread([&]() -> os::Result<WebViewRef> {
    WindowEntry* parent = impl->window(window.label);
    if (parent == nullptr) return os::Error{"window not found: " + window.label};
    if (impl->web_view(spec.label) != nullptr) {
      return os::Error{"a web view with label `" + spec.label + "` already exists"};
    }
    auto owned = std::make_unique<WebViewEntry>();
    WebViewEntry& entry = *owned;
    entry.label = spec.label;
    entry.window_label = window.label;
    entry.child = true;
    entry.position = position;
    entry.size = size;
    entry.download_handler = std::move(spec.download_handler);
    {
      // The lock covers just the insertion. Moving the unique_ptr into the map does not move the
      // entry itself, so the reference taken above stays valid.
      std::lock_guard lock(impl->registry_mutex);
      impl->web_views.emplace(spec.label, std::move(owned));
    }
    WebKitWebView* view = create_web_view(*impl, entry, spec.main_frame_init_scripts);
    gtk_overlay_add_overlay(parent->overlay, GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Loading comes last, so the first address already passes on_decide_policy and the page gets
    // every script. The reference is returned without waiting for the page.
    webkit_web_view_load_uri(view, spec.url.c_str());
    return WebViewRef{window.app, spec.label};
  });
}

void show_web_view(const WebViewRef& ref) {
  on_view(ref, [](App::Impl&, WebViewEntry& e) { gtk_widget_show(GTK_WIDGET(e.view)); });
}

void hide_web_view(const WebViewRef& ref) {
  // Hiding leaves the view registered and its page in place, so show_web_view can bring it back.
  on_view(ref, [](App::Impl&, WebViewEntry& e) { gtk_widget_hide(GTK_WIDGET(e.view)); });
}

void move_web_view(const WebViewRef& ref, LogicalPosition position) {
  on_view(ref, [position](App::Impl& impl, WebViewEntry& e) {
    // Stored on the main thread, within the posted task, so moves and resizes do not race with
    // other main-thread use of the entry.
    e.position = position;
    place_again(impl, e);
  });
}

void resize_web_view(const WebViewRef& ref, LogicalSize size) {
  on_view(ref, [size](App::Impl& impl, WebViewEntry& e) {
    e.size = size;
    place_again(impl, e);
  });
}

void focus_web_view(const WebViewRef& ref) {
  on_view(ref, [](App::Impl&, WebViewEntry& e) { gtk_widget_grab_focus(GTK_WIDGET(e.view)); });
}

void navigate_web_view(const WebViewRef& ref, std::string url) {
  // The task owns the text, since the caller's string may be gone when it runs. The new address
  // passes the same policy check as a link in the page.
  on_view(ref, [url = std::move(url)](App::Impl&, WebViewEntry& e) {
    webkit_web_view_load_uri(e.view, url.c_str());
  });
}

}  // namespace corvale::platform
