#include "os/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "os/io_error.hpp"
#include "os/text.hpp"

namespace corvale::os {
namespace {

Error last_io_error() { return Error{describe_io_error(errno)}; }

using Clock = std::chrono::steady_clock;

// Waits until the fd is ready for the events, at most until the given time, repeating the wait
// when a signal cuts it short; timed_out is the error number of a wait that ran out.
Status await_ready(int fd, short events, Clock::time_point until, int timed_out) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return ok_status();
    if (ready == 0) return Error{describe_io_error(timed_out)};
    if (errno != EINTR) return last_io_error();
  }
}

Status await_connection(int fd, std::chrono::milliseconds timeout) {
  if (auto ready = await_ready(fd, POLLOUT, Clock::now() + timeout, ETIMEDOUT); !ready) {
    return ready;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return last_io_error();
  if (error != 0) return Error{describe_io_error(error)};
  return ok_status();
}

// The socket's read time-out; zero when reads may wait for ever.
std::chrono::milliseconds read_timeout_of(int fd) {
  timeval value{};
  socklen_t length = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length) != 0) return {};
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec));
}

// Waits for data until the read time-out or the deadline, whichever comes first, each failing
// with the error that a blocking read would give for it.
Status await_data(int fd, std::chrono::milliseconds read_timeout, Clock::time_point deadline) {
  const auto wait_ends = Clock::now() + read_timeout;
  if (read_timeout.count() > 0 && wait_ends < deadline) {
    return await_ready(fd, POLLIN, wait_ends, EAGAIN);
  }
  return await_ready(fd, POLLIN, deadline, ETIMEDOUT);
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
    if (errno != EINPROGRESS) return last_io_error();
    if (auto waited = await_connection(fd.get(), timeout); !waited) return waited;
  }
  // Later reads and sends block, bounded by the read time-out or a deadline given to them.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return last_io_error();
  return fd;
}

Status set_socket_read_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timeval value{};
  value.tv_sec = seconds.count();
  value.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds).count();
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
    return last_io_error();
  }
  return ok_status();
}

Status send_all_bytes(int fd, std::string_view bytes, Deadline deadline) {
  // With a deadline nothing blocks: each send takes what fits and the wait for room is bounded.
  const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
  while (!bytes.empty()) {
    if (deadline) {
      if (auto ready = await_ready(fd, POLLOUT, *deadline, ETIMEDOUT); !ready) return ready;
    }
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), flags);
    if (sent < 0) {
      if (errno == EINTR || (deadline && errno == EAGAIN)) continue;
      return last_io_error();
    }
    if (sent == 0) return Error{"failed to write whole buffer"};
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return ok_status();
}

Result<std::string> read_until_closed(int fd, Deadline deadline) {
  const auto read_timeout = deadline ? read_timeout_of(fd) : std::chrono::milliseconds{};
  const int flags = deadline ? MSG_DONTWAIT : 0;
  std::string data;
  char buffer[16384];
  for (;;) {
    if (deadline) {
      if (auto ready = await_data(fd, read_timeout, *deadline); !ready) return ready;
    }
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, flags);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR || (deadline && errno == EAGAIN)) continue;
      return last_io_error();
    }
    if (data.size() + static_cast<std::size_t>(got) > max_stream_bytes) {
      return Error{"stream is too long"};
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_valid_utf8(data)) return Error{"stream did not contain valid UTF-8"};
  return data;
}

}  // namespace corvale::os
