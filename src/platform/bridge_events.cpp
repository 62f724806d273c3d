/*
 * Keeps each web view's event subscriptions and delivers events to its page. Listening and
 * unlistening edit the handler ids in the calling view's entry, while the ways of emitting all end
 * in one function that runs a script in the bridge world. The subscriptions have no lock of their
 * own and are used on the main thread, so emit_event_to_label posts its work there.
 */
#include <webkit2/webkit2.h>

#include "platform/bridge_groups.hpp"
#include "platform/core/runtime.hpp"

namespace corvale::platform {
namespace {

// For example, "download/done:1" passes, while "a.b" and "a b" do not.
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
  // Unlistening can leave an empty set under the name, which counts as no listener.
  if (it == entry.listeners.end() || it->second.empty()) return;
  Json detail = {{"event", event}, {"ids", it->second}, {"payload", payload}};
  // Encoded twice: the inner call makes JSON text, the outer one a quoted string literal, so
  // {"a":1} reaches the function as a string and not as script.
  const std::string script = "__corvaleDeliver(" + json_text(Json(json_text(detail))) + ")";
  webkit_web_view_evaluate_javascript(entry.view, script.c_str(), -1, bridge_world, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

// The event group: subscriptions live with the web view, so only admitted pages get events.
bool handle_event_command(App::Impl& impl, WebViewEntry& entry, std::string_view command,
                          CommandCall& call) {
  auto event = read_command_arg<std::string>(call, "event");
  if (command == "listen" || command == "unlisten") {
    // True means the command was recognised and answered, even if with an error; false is kept for
    // names this group lacks.
    if (!event) return respond_to_command(call, event), true;
    if (!valid_event_name(*event))
      return respond_to_command(call, os::Error{"invalid event name"}), true;
    auto handler = read_command_arg<std::uint32_t>(call, "handler");
    if (!handler) return respond_to_command(call, handler), true;
    if (command == "listen") {
      // Ids form a set, so listening twice with one id delivers once and a single unlisten removes
      // it.
      entry.listeners[*event].insert(*handler);
    } else if (auto it = entry.listeners.find(*event); it != entry.listeners.end()) {
      it->second.erase(*handler);
    }
    respond_to_command(call, std::string("null"));
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    if (!event) return respond_to_command(call, event), true;
    if (!valid_event_name(*event))
      return respond_to_command(call, os::Error{"invalid event name"}), true;
    // The payload may be any JSON value; when it is absent, the listeners get null.
    const Json* payload = nullptr;
    if (const auto* args = std::get_if<Json>(&call.payload); args && args->is_object()) {
      if (auto it = args->find("payload"); it != args->end()) payload = &*it;
    }
    const Json value = payload != nullptr ? *payload : Json(nullptr);
    std::optional<std::string> target;
    if (command == "emit_to") {
      auto label = read_command_arg<std::string>(call, "target");
      if (!label) return respond_to_command(call, label), true;
      target = *label;
    }
    // Held during delivery, so nothing called from the loop may use impl.web_view, which locks the
    // same non-recursive mutex.
    std::lock_guard lock(impl.registry_mutex);
    for (auto& [label, view] : impl.web_views) {
      // Without a target the sender's own view is included. An unknown target reaches no view, yet
      // the call still succeeds.
      if (!target || label == *target) deliver_event(*view, *event, value);
    }
    respond_to_command(call, std::string("null"));
    return true;
  }
  return false;
}

void emit_event_to_label(App& app, std::string_view label, std::string_view event,
                         const Json& payload) {
  App::Impl* impl = &app.impl();
  // The strings are copied because the caller's views may be gone when this runs.
  post_to_main_thread([impl, label = std::string(label), event = std::string(event), payload] {
    if (WebViewEntry* entry = impl->web_view(label)) deliver_event(*entry, event, payload);
  });
}

}  // namespace corvale::platform
