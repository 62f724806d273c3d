#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.hpp"
#include "os/unique_fd.hpp"

namespace corvale::os {

// The most that read_until_closed holds; a longer stream is refused rather than read on.
inline constexpr std::size_t max_stream_bytes = std::size_t{16} << 20;

// An IPv4 address and port written "a.b.c.d:port"; no name look-up.
Result<sockaddr_in> parse_socket_address(std::string_view text);

// A blocking, close-on-exec TCP stream to the address, or the failure when the connection is
// refused or not established within the time-out.
Result<UniqueFd> tcp_connect_with_timeout(const sockaddr_in& address,
                                          std::chrono::milliseconds timeout);

// From now on a read that waits longer than the time-out for data fails.
Status set_socket_read_timeout(int fd, std::chrono::milliseconds timeout);

// The time by which a whole send or read must have ended; none: no such bound.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Sends every byte; a peer that has closed gives an error, never SIGPIPE. With a deadline, a
// send that has not ended by then fails, however slowly the peer takes bytes.
Status send_all_bytes(int fd, std::string_view bytes, Deadline deadline = std::nullopt);

// Every byte up to the peer's close, as UTF-8 text; fails when a read fails (its time-out
// included), when the stream is not valid UTF-8 or when it exceeds max_stream_bytes. With a
// deadline, the read time-out still bounds each wait, and a read that has not ended by the
// deadline fails, however steadily bytes arrive.
Result<std::string> read_until_closed(int fd, Deadline deadline = std::nullopt);

}  // namespace corvale::os
