/*
 * Runs the socket helpers against real loopback connections: parsing an address, connecting with a
 * timeout, reading until the peer closes and sending everything. Connection pairs a client made by
 * the tested connect with the peer its listener accepts, and each test plays the peer's part by
 * sending, staying silent or closing. Where both sides have to move at once, the peer or the send
 * runs on a second thread. Failures are compared by their full system text, which tells a refused
 * connection, a passed deadline and a read timeout apart.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "os/socket.hpp"

namespace corvale::os {
namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
struct Listener {
  // The port stays 0, so the kernel picks a free one, and getsockname then reads it back into
  // address for clients to use.
  explicit Listener(int backlog = 8) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(fd.get(), backlog);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  }
  UniqueFd accept() const { return UniqueFd(::accept(fd.get(), nullptr, nullptr)); }

  UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
};

// A connected pair: the client as tcp_connect_with_timeout gives it and the accepted peer.
struct Connection {
  // Connecting before accepting works on one thread because the kernel completes the handshake in
  // the listener's queue. The listener must stay declared before the client, since members are
  // initialized in that order.
  Connection() : client(tcp_connect_with_timeout(listener.address, 500ms).value()) {
    peer = listener.accept();
  }
  Listener listener;
  UniqueFd client;
  UniqueFd peer;
};

void send_from_peer(const Connection& c, const std::string& bytes) {
  // A failed ASSERT leaves only this helper, so the calling test goes on.
  ASSERT_TRUE(send_all_bytes(c.peer.get(), bytes));
}

TEST(ParseSocketAddress, ReadsIpv4AndPortOnly) {
  const auto good = parse_socket_address("127.0.0.1:8765");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->sin_family, AF_INET);
  EXPECT_EQ(ntohs(good->sin_port), 8765);
  EXPECT_EQ(ntohl(good->sin_addr.s_addr), INADDR_LOOPBACK);
  // 65536 is one past the largest port. The other texts lack a port, carry a sign or trailing
  // characters, or are not a dotted IPv4 address of four parts.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1",
                          "127.0.0.1:80x", "localhost:80", "[::1]:80", "1.2.3:80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_socket_address(bad));
  }
}

TEST(TcpConnectWithTimeout, GivesACloseOnExecBlockingStream) {
  Connection c;
  EXPECT_TRUE(::fcntl(c.client.get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(::fcntl(c.client.get(), F_GETFL) & O_NONBLOCK);
}

TEST(TcpConnectWithTimeout, FailsWhenRefused) {
  sockaddr_in closed{};
  {
    // The listener closes at the end of this block, which leaves an address where nothing listens
    // any more.
    Listener gone;
    closed = gone.address;
  }
  const auto refused = tcp_connect_with_timeout(closed, 500ms);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Connection refused (os error 111)");
}

TEST(TcpConnectWithTimeout, FailsWhenNeverEstablished) {
  // With its queue full the listener drops further handshakes, so a connection never completes.
  Listener full(0);
  std::vector<UniqueFd> queued;
  // Linux still queues a connection with a backlog of 0, so several are started to fill the queue.
  // They are non-blocking, or this loop itself would hang.
  for (int i = 0; i < 4; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&full.address), sizeof full.address);
    // Kept open until the test ends, so that the queue stays full during the connect below.
    queued.push_back(std::move(fd));
  }
  const auto stalled = tcp_connect_with_timeout(full.address, 100ms);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "Connection timed out (os error 110)");
}

TEST(ReadUntilClosed, ReadsEverythingUpToTheClose) {
  Connection c;
  std::string big(1 << 20, 'x');
  // The peer writes on its own thread because 1 MiB may not fit the socket buffers, and a send on
  // this thread could then wait for a read that never starts.
  std::thread writer([&] {
    send_from_peer(c, big);
    // Closing the peer is what ends the read.
    c.peer.reset();
  });
  const auto read = read_until_closed(c.client.get());
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, big);
}

TEST(ReadUntilClosed, RefusesWhatIsNotUtf8OrTooLong) {
  // In the first text \xC3 announces a second byte, but \x28 is a plain "(". The second text is
  // one byte over the limit.
  for (const std::string& bytes :
       {std::string("ok \xC3\x28"), std::string(max_stream_bytes + 1, 'x')}) {
    Connection c;
    std::thread writer([&] {
      (void)send_all_bytes(c.peer.get(), bytes);
      c.peer.reset();
    });
    EXPECT_FALSE(read_until_closed(c.client.get()));
    // The read may give up with data still unread. Closing the client makes a blocked send in the
    // writer fail, so the join cannot hang.
    c.client.reset();
    writer.join();
  }
}

TEST(ReadUntilClosed, FailsAfterTheReadTimeoutEvenWithDataRead) {
  Connection c;
  ASSERT_TRUE(set_socket_read_timeout(c.client.get(), 100ms));
  send_from_peer(c, "partial");
  // The seven bytes that did arrive are not returned: without a close, the result is the error
  // alone.
  const auto read = read_until_closed(c.client.get());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Resource temporarily unavailable (os error 11)");
}

TEST(ReadUntilClosed, WithADeadlineEndsByItOrByTheReadTimeout) {
  enum Peer { closes, drips, stays_silent };
  // Each case leaves one limit to act. Drips come every 20 ms, so the 1000 ms read timeout never
  // runs out and the 300 ms deadline ends the read. The silent peer meets its 100 ms read timeout
  // long before the 10 s deadline.
  const struct {
    const char* name;
    Peer peer;
    std::chrono::milliseconds read_timeout;
    std::chrono::milliseconds deadline;
    std::optional<std::string> error;  // none: the read succeeds with the peer's bytes
  } cases[] = {
      {"peer closes in time", closes, 1000ms, 10000ms, std::nullopt},
      {"peer drips past the deadline", drips, 1000ms, 300ms, "Connection timed out (os error 110)"},
      {"silent peer, read time-out first", stays_silent, 100ms, 10000ms,
       "Resource temporarily unavailable (os error 11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    ASSERT_TRUE(set_socket_read_timeout(conn.client.get(), c.read_timeout));
    std::atomic<bool> done{false};
    // A dripping peer stops after some 10 s, so a read that ignores its deadline still ends.
    std::thread peer([&] {
      if (c.peer == closes) (void)send_all_bytes(conn.peer.get(), "done");
      for (int i = 0; c.peer == drips && i < 500 && !done; ++i) {
        (void)send_all_bytes(conn.peer.get(), "x");
        std::this_thread::sleep_for(20ms);
      }
      // The silent peer keeps its end open, since a close would end the read successfully with no
      // bytes.
      if (c.peer != stays_silent) conn.peer.reset();
    });
    const auto read =
        read_until_closed(conn.client.get(), std::chrono::steady_clock::now() + c.deadline);
    // Set before the join, so a dripping peer stops at once instead of running through its 500
    // rounds.
    done = true;
    peer.join();
    if (c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *c.error);
    } else {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, "done");
    }
  }
}

TEST(SendAllBytes, GivesUpByTheDeadlineWhenThePeerNeverReads) {
  Connection c;
  // Far more than the connection's buffers hold, so the send waits for a reader that never comes.
  const std::string big(std::size_t{64} << 20, 'x');
  // The send runs apart from the test thread, so that a send which ignores its deadline is
  // reported after 30 s instead of hanging the test.
  auto sending = std::async(std::launch::async, [&] {
    return send_all_bytes(c.client.get(), big, std::chrono::steady_clock::now() + 200ms);
  });
  if (sending.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the send went on past its deadline";
    c.peer.reset();  // ends a send that never gives up
  }
  const auto sent = sending.get();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Connection timed out (os error 110)");
}

TEST(SendAllBytes, FailsWithoutSignalWhenThePeerHasClosed) {
  Connection c;
  c.peer.reset();
  // The first send may still be taken; the peer's reset then makes a later one fail.
  Status sent = ok_status();
  // The loop ends at the first failed send, or after 100 rounds of 64 KiB, about 6.5 MB.
  for (int i = 0; i < 100 && sent; ++i)
    sent = send_all_bytes(c.client.get(), std::string(65536, 'x'));
  // Reaching this line at all shows that no SIGPIPE ended the process.
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace corvale::os
