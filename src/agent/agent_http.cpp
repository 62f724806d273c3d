#include "agent/agent_http.hpp"

#include <chrono>
#include <string>

#include "os/socket.hpp"
#include "os/text.hpp"

namespace corvale {
namespace {

constexpr std::string_view agent_endpoint = "127.0.0.1:8765";
constexpr std::string_view header_end = "\r\n\r\n";

}  // namespace

std::optional<platform::Json> agent_get(std::string_view path) {
  const auto address = os::parse_socket_address(agent_endpoint);
  if (!address) return std::nullopt;
  const auto connection = os::tcp_connect_with_timeout(*address, agent_connect_timeout);
  if (!connection) return std::nullopt;
  const int fd = connection->get();
  if (!os::set_socket_read_timeout(fd, agent_read_timeout)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + agent_exchange_limit;

  std::string request = "GET ";
  request += path;
  request += " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (!os::send_all_bytes(fd, request, deadline)) return std::nullopt;

  // The answer ends only when the agent closes the connection.
  const auto answer = os::read_until_closed(fd, deadline);
  if (!answer) return std::nullopt;
  return parse_agent_answer(*answer);
}

std::optional<platform::Json> parse_agent_answer(std::string_view answer) {
  // The status line and headers do not matter, only the body after the first empty line.
  if (!os::is_valid_utf8(answer)) return std::nullopt;
  const auto body_start = answer.find(header_end);
  if (body_start == std::string_view::npos) return std::nullopt;
  return platform::parse_json_text(answer.substr(body_start + header_end.size()));
}

}  // namespace corvale
