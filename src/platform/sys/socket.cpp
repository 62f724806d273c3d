/*
 * Opens IPv4 TCP connections within a time limit and exchanges text over them. A caller parses an
 * address, connects, may set a read time-out, then sends and reads on the descriptor, which is
 * blocking by then. Failures come back as values, and a poll, send or recv cut short by a signal
 * is repeated.
 */
#include "platform/sys/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "platform/sys/io_error.hpp"
#include "platform/sys/text.hpp"

namespace corvale::platform {
namespace {

// Call it right after the failed system call, before another one can change errno.
Error last_io_error() { return Error{describe_io_error(errno)}; }

// Waits for the connection to complete, repeating the wait when a signal cuts it short.
Status await_connection(int fd, std::chrono::milliseconds timeout) {
  // A fixed deadline keeps repeated waits within one limit: with 1000 ms and a signal after 300,
  // the next poll gets about 700.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd entry{fd, POLLOUT, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative time would make poll wait without end, so a passed deadline becomes 0, a single
    // check.
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) break;
    if (ready == 0) return Error{describe_io_error(ETIMEDOUT)};
    if (errno != EINTR) return last_io_error();
  }
  // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded or
  // was, say, refused.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return last_io_error();
  if (error != 0) return Error{describe_io_error(error)};
  return ok_status();
}

}  // namespace

Result<sockaddr_in> parse_socket_address(std::string_view text) {
  const Error invalid{"invalid socket address"};
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid;
  const std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // "80x" fails because parsing stops before the end, and "-1" because an unsigned number takes no
  // sign. Port 0 is accepted.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return invalid;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return invalid;
  return address;
}

Result<UniqueFd> tcp_connect_with_timeout(const sockaddr_in& address,
                                          std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return last_io_error();
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect that is still under way reports EINPROGRESS; other errors are final.
    if (errno != EINPROGRESS) return last_io_error();
    if (auto waited = await_connection(fd.get(), timeout); !waited) return Error{waited.error()};
  }
  // Later reads and sends block, bounded only by the read time-out.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_io_error();
  return fd;
}

Status set_socket_read_timeout(int fd, std::chrono::milliseconds timeout) {
  // Split because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 µs. A zero
  // time-out means that reads wait without limit.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval value{};
  value.tv_sec = seconds.count();
  value.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count();
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
    return last_io_error();
  }
  return ok_status();
}

Status send_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL, a peer that has closed gives an error instead of a SIGPIPE, which would
    // by default end the process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return last_io_error();
    }
    if (sent == 0) return Error{"failed to write whole buffer"};
    // send may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return ok_status();
}

Result<std::string> read_until_closed(int fd) {
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_io_error();
    }
    // Checked before appending, so data never grows past the limit; exactly max_stream_bytes is
    // still accepted.
    if (data.size() + static_cast<std::size_t>(got) > max_stream_bytes) {
      return Error{"stream is too long"};
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  // Checked on the whole text, since one character's bytes may be split between two reads.
  if (!is_valid_utf8(data)) return Error{"stream did not contain valid UTF-8"};
  return data;
}

}  // namespace corvale::platform
