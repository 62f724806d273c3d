#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "platform/core/acl.hpp"
#include "platform/core/command_args.hpp"

namespace corvale::platform {

// The largest bridge message read, in bytes. Pages send a few kilobytes at most; a larger
// message is refused before any of it is parsed, so that no page can make the UI thread parse
// (and hold) an argument of any size. The bridge's isolated script applies the same bound.
inline constexpr std::size_t max_bridge_message_bytes = 4 * 1024 * 1024;

// "bridge message larger than <max_bridge_message_bytes> bytes": the answer to a larger one.
std::string bridge_message_too_large();

// The answer to a message whose parts cannot be read.
inline constexpr std::string_view invalid_bridge_message = "invalid bridge message";

// Who sends the message: the run's key and the calling web view, for the access check.
struct BridgeCaller {
  std::string_view key;
  const AccessTables& tables;
  std::string_view webview_label;
  std::string_view window_label;
};

// An admitted call with its arguments read.
struct BridgeRequest {
  std::string command;
  CommandPayload payload;
};

// The text up to the next line feed, taken off the front of rest; nothing when none is left.
// Each of a message's first two parts is read so.
std::optional<std::string_view> take_bridge_message_part(std::string_view& rest);

// Reads one message of the bridge's isolated script. The message is three parts, each ended
// by the first line feed after the one before (JSON text written without indentation holds
// none):
//   {"key": <text>, "href": <text>}   the stamp, written by the isolated script
//   {"cmd": <text>, "bytes": true}    the page's head; "bytes" only for a raw byte payload
//   <JSON>                            the arguments, or an array of bytes 0 to 255
// The decisions come in this order, and each ends the reading: the size bound, the stamp, the
// key, the head, the access check for the command, the stamped href and the caller's labels;
// only an admitted call gets its arguments parsed. The error is the text that rejects the call.
// Display-free and safe on any input: the entry point for fuzzing the bridge.
os::Result<BridgeRequest> decode_bridge_message(std::string_view message,
                                                const BridgeCaller& caller);

}  // namespace corvale::platform
