#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.hpp"
#include "platform/core/command_args.hpp"

namespace corvale::platform {

class App;

// Answers one command call, exactly once, from any thread.
class Responder {
 public:
  // deliver(ok, text): text is JSON on success, the error text on failure.
  using Deliver = std::function<void(bool ok, std::string text)>;
  Responder() = default;
  explicit Responder(Deliver deliver) : deliver_(std::make_shared<Deliver>(std::move(deliver))) {}

  void answer(bool ok, std::string text) {
    if (!deliver_) return;
    auto deliver = std::move(deliver_);
    (*deliver)(ok, std::move(text));
  }

 private:
  std::shared_ptr<Deliver> deliver_;
};

// One admitted command call as the page sent it.
struct CommandCall {
  std::string name;
  CommandPayload payload;
  App* app = nullptr;
  std::string webview_label;
  Responder responder;
};

inline App& get_invoking_app(const CommandCall& call) { return *call.app; }

// Success carries JSON text ("null" for no result); failure the text that rejects the call.
inline void respond_to_command(CommandCall& call, os::Result<std::string> answer) {
  if (answer.ok()) {
    call.responder.answer(true, std::move(answer).value());
  } else {
    call.responder.answer(false, answer.error());
  }
}

template <class T>
os::Result<T> read_command_arg(const CommandCall& call, std::string_view key) {
  return read_command_arg<T>(call.payload, call.name, key);
}

}  // namespace corvale::platform
