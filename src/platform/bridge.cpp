#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include "platform/app_impl.hpp"
#include "platform/core/bridge_message.hpp"
#include "platform/core/runtime.hpp"
#include "platform/gobject.hpp"

namespace corvale::platform {
namespace {

constexpr char kHandlerName[] = "corvale";
constexpr char kPlatformVersion[] = CORVALE_PLATFORM_VERSION;

struct BridgeTarget {
  App::Impl* impl;
  WebViewEntry* entry;
};

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The answer to one message: {"ok", "value" | "error"}. The isolated world adds the request's
// id, which it knows even when the message it sent could not be read here.
std::string envelope(bool ok, const std::string& text) {
  std::string out = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  out += ok ? text : json_text(Json(text));
  out += '}';
  return out;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void deliver_event(WebViewEntry& entry, std::string_view event, const Json& payload) {
  auto it = entry.listeners.find(event);
  if (it == entry.listeners.end() || it->second.empty()) return;
  Json detail = {{"event", event}, {"ids", it->second}, {"payload", payload}};
  const std::string script = "__corvaleDeliver(" + json_text(Json(json_text(detail))) + ")";
  webkit_web_view_evaluate_javascript(entry.view, script.c_str(), -1, bridge_world, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The event group: subscriptions live with the web view, so only admitted pages get events.
bool handle_event_command(App::Impl& impl, WebViewEntry& entry, std::string_view command,
                          CommandCall& call) {
  auto event = read_command_arg<std::string>(call, "event");
  if (command == "listen" || command == "unlisten") {
    if (!event) return respond_to_command(call, Error{event.error()}), true;
    if (!valid_event_name(*event))
      return respond_to_command(call, Error{"invalid event name"}), true;
    auto handler = read_command_arg<std::uint32_t>(call, "handler");
    if (!handler) return respond_to_command(call, Error{handler.error()}), true;
    if (command == "listen") {
      entry.listeners[*event].insert(*handler);
    } else if (auto it = entry.listeners.find(*event); it != entry.listeners.end()) {
      it->second.erase(*handler);
    }
    respond_to_command(call, std::string("null"));
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    if (!event) return respond_to_command(call, Error{event.error()}), true;
    if (!valid_event_name(*event))
      return respond_to_command(call, Error{"invalid event name"}), true;
    const Json* payload = nullptr;
    if (const auto* args = std::get_if<Json>(&call.payload); args && args->is_object()) {
      if (auto it = args->find("payload"); it != args->end()) payload = &*it;
    }
    const Json value = payload != nullptr ? *payload : Json(nullptr);
    std::optional<std::string> target;
    if (command == "emit_to") {
      auto label = read_command_arg<std::string>(call, "target");
      if (!label) return respond_to_command(call, Error{label.error()}), true;
      target = *label;
    }
    std::lock_guard lock(impl.registry_mutex);
    for (auto& [label, view] : impl.web_views) {
      if (!target || label == *target) deliver_event(*view, *event, value);
    }
    respond_to_command(call, std::string("null"));
    return true;
  }
  return false;
}

bool handle_app_command(App::Impl& impl, std::string_view command, CommandCall& call) {
  const AppContext& context = impl.app->context();
  Json result;
  if (command == "name") {
    result = context.settings.identity.product_name;
  } else if (command == "version") {
    result = context.settings.identity.version;
  } else if (command == "identifier") {
    result = context.settings.identity.identifier;
  } else if (command == "bundle_type") {
    result = nullptr;  // not run from an installer's bundle
  } else if (command == "framework_version") {
    result = kPlatformVersion;
  } else if (command == "supports_multiple_windows") {
    result = true;
  } else if (command == "register_listener" || command == "remove_listener") {
    result = nullptr;  // the application sends no events of its own
  } else {
    return false;
  }
  respond_to_command(call, json_text(result));
  return true;
}

// Routes an admitted call; false when nothing has the command.
bool route(App::Impl& impl, WebViewEntry& entry, CommandCall& call) {
  const auto dot = call.name.find('.');
  if (dot == std::string::npos) return impl.command_handler(std::move(call));
  const std::string_view group = std::string_view(call.name).substr(0, dot);
  const std::string_view command = std::string_view(call.name).substr(dot + 1);
  if (group == "event") return handle_event_command(impl, entry, command, call);
  if (group == "app") return handle_app_command(impl, command, call);
  for (const Plugin& plugin : impl.plugins) {
    if (plugin.name == group && plugin.handle) return plugin.handle(*impl.app, std::move(call));
  }
  return false;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  App::Impl& impl = *target->impl;
  WebViewEntry& entry = *target->entry;

  webkit_script_message_reply_ref(reply);
  auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
  auto answer = [reply, context](bool ok, std::string text) {
    post_to_main_thread([reply, context, ok, text = std::move(text)] {
      const std::string reply_text = envelope(ok, text);
      g_autoptr(JSCValue) result = jsc_value_new_string(context.get(), reply_text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      webkit_script_message_reply_unref(reply);
    });
  };

  // Only text is read, and only up to the size bound, before anything of it is parsed.
  Result<BridgeRequest> request = Error{std::string(invalid_bridge_message)};
  if (jsc_value_is_string(value)) {
    gsize size = 0;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const BridgeCaller caller{impl.command_key, *impl.app->context().access_tables, entry.label,
                              entry.window_label};
    request = decode_bridge_message(std::string_view(data != nullptr ? data : "", size), caller);
  }
  if (!request) {
    answer(false, request.error());
    return TRUE;
  }

  CommandCall call;
  call.name = std::move(request->command);
  call.payload = std::move(request->payload);
  call.app = impl.app;
  call.webview_label = entry.label;
  call.responder = Responder([answer](bool ok, std::string text) { answer(ok, std::move(text)); });
  const std::string command = call.name;
  if (!route(impl, entry, call)) {
    answer(false, "Command " + command + " not found");
  }
  return TRUE;
}

}  // namespace

void install_bridge(App::Impl& impl, WebKitUserContentManager* manager, WebViewEntry& entry) {
  // Only the isolated world can reach the handler: no frame's own scripts can call it.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         bridge_world);
  // Freed with the handler, which goes with the content manager.
  g_signal_connect_data(manager, "script-message-with-reply-received::corvale",
                        G_CALLBACK(on_script_message), new BridgeTarget{&impl, &entry},
                        delete_closure_data<BridgeTarget>, GConnectFlags(0));
}

Status emit_event_to_label(App& app, std::string_view label, std::string_view event,
                           const Json& payload) {
  App::Impl* impl = &app.impl();
  post_to_main_thread([impl, label = std::string(label), event = std::string(event), payload] {
    if (WebViewEntry* entry = impl->web_view(label)) deliver_event(*entry, event, payload);
  });
  return ok_status();
}

}  // namespace corvale::platform
