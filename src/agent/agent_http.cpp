#include "agent/agent_http.hpp"

#include <chrono>
#include <string>

#include "platform/sys/socket.hpp"

namespace corvale {
namespace {

constexpr std::string_view agent_endpoint = "127.0.0.1:8765";
constexpr std::chrono::milliseconds connect_timeout{500};
constexpr std::chrono::milliseconds read_timeout{3000};
constexpr std::string_view header_end = "\r\n\r\n";

}  // namespace

std::optional<platform::Json> agent_get(std::string_view path) {
  const auto address = platform::parse_socket_address(agent_endpoint);
  if (!address) return std::nullopt;
  const auto connection = platform::tcp_connect_with_timeout(*address, connect_timeout);
  if (!connection) return std::nullopt;
  const int fd = connection->get();
  if (!platform::set_socket_read_timeout(fd, read_timeout)) return std::nullopt;

  std::string request = "GET ";
  request += path;
  request += " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!platform::send_all_bytes(fd, request)) return std::nullopt;

  // The answer ends only when the agent closes the connection; its status line and headers
  // do not matter, only the body after the first empty line.
  const auto answer = platform::read_until_closed(fd);
  if (!answer) return std::nullopt;
  const auto body_start = answer->find(header_end);
  if (body_start == std::string::npos) return std::nullopt;
  return platform::parse_json_text(
      std::string_view(*answer).substr(body_start + header_end.size()));
}

}  // namespace corvale
