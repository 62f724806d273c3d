#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "platform/app_impl.hpp"
#include "platform/bridge_groups.hpp"
#include "platform/core/bridge_message.hpp"
#include "platform/core/runtime.hpp"
#include "platform/gobject.hpp"

namespace corvale::platform {
namespace {

constexpr char kHandlerName[] = "corvale";

struct BridgeTarget {
  App::Impl* impl;
  WebViewEntry* entry;
};

// The answer to one message: {"ok", "value" | "error"}. The isolated world adds the request's
// id, which it knows even when the message it sent could not be read here.
std::string envelope(bool ok, const std::string& text) {
  std::string out = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  out += ok ? text : json_text(Json(text));
  out += '}';
  return out;
}

// One message's reply, made, answered and freed on the main thread only: neither the engine's
// reply nor the script context may be used, or let go of for the last time, on another thread.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)),
        context(GObjectPtr<JSCContext>::ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
};

void return_answer(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                   const std::string& text) {
  const std::string reply_text = envelope(ok, text);
  g_autoptr(JSCValue) result = jsc_value_new_string(context, reply_text.c_str());
  webkit_script_message_reply_return_value(reply, result);
}

// What a call's responder holds, on whatever thread: the pending reply's address, which it only
// hands to the main thread. The first answer goes to the page; a handle dropped unanswered
// answers with an error, so that the page's call never waits forever.
class ReplyHandle {
 public:
  ReplyHandle(std::unique_ptr<PendingReply> pending, std::string command)
      : pending_(pending.release()), command_(std::move(command)) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle() { answer(false, "Command " + command_ + " was not answered"); }

  void answer(bool ok, std::string text) {
    PendingReply* pending = pending_.exchange(nullptr);
    if (pending == nullptr) return;
    post_to_main_thread([pending, ok, text = std::move(text)] {
      const std::unique_ptr<PendingReply> owned(pending);
      return_answer(owned->reply, owned->context.get(), ok, text);
    });
  }

 private:
  std::atomic<PendingReply*> pending_;
  const std::string command_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  App::Impl& impl = *target->impl;
  WebViewEntry& entry = *target->entry;
  JSCContext* context = jsc_value_get_context(value);

  // Only text is read, and only up to the size bound, before anything of it is parsed.
  os::Result<BridgeRequest> request = os::Error{std::string(invalid_bridge_message)};
  if (jsc_value_is_string(value)) {
    gsize size = 0;
    g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const BridgeCaller caller{impl.command_key, *impl.app->context().access_tables, entry.label,
                              entry.window_label};
    request = decode_bridge_message(std::string_view(data != nullptr ? data : "", size), caller);
  }
  if (!request) {
    return_answer(reply, context, false, request.error());
    return TRUE;
  }

  const std::string command = request->command;
  auto handle =
      std::make_shared<ReplyHandle>(std::make_unique<PendingReply>(reply, context), command);
  CommandCall call;
  call.name = std::move(request->command);
  call.payload = std::move(request->payload);
  call.app = impl.app;
  call.webview_label = entry.label;
  call.responder =
      Responder([handle](bool ok, std::string text) { handle->answer(ok, std::move(text)); });
  if (!route_command(impl, entry, call)) {
    handle->answer(false, "Command " + command + " not found");
  }
  return TRUE;
}

}  // namespace

bool route_command(App::Impl& impl, WebViewEntry& entry, CommandCall& call) {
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

void install_bridge(App::Impl& impl, WebKitUserContentManager* manager, WebViewEntry& entry) {
  // Only the isolated world can reach the handler: no frame's own scripts can call it.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         bridge_world);
  // Freed with the handler, which goes with the content manager.
  g_signal_connect_data(manager, "script-message-with-reply-received::corvale",
                        G_CALLBACK(on_script_message), new BridgeTarget{&impl, &entry},
                        delete_closure_data<BridgeTarget>, GConnectFlags(0));
}

}  // namespace corvale::platform
