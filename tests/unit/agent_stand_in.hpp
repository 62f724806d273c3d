#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvale::testing {

// A listening socket on the agent's address 127.0.0.1:8765.
inline int listen_on_agent_port(int backlog) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8765);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0) {
    ::close(listener);
    throw std::runtime_error("the stand-in agent cannot listen on 127.0.0.1:8765");
  }
  return listener;
}

// What the stand-in agent does for one path.
struct CannedAnswer {
  std::string bytes;                  // sent as they stand, then...
  bool hold = false;                  // ...the connection is kept open until the client closes it
  std::chrono::milliseconds drip{0};  // when set, the bytes go one at a time with this pause
};

// A stand-in for the Pictavon agent's HTTP interface on 127.0.0.1:8765. It serves one
// connection at a time: reads the request, sends the canned bytes for its path and closes
// (or holds the connection open). A path it does not know gets the connection closed unanswered.
class StandInAgent {
 public:
  explicit StandInAgent(std::map<std::string, CannedAnswer> answers)
      : answers_(std::move(answers)) {
    listener_ = listen_on_agent_port(16);
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
      ::close(listener_);
      throw std::runtime_error("the stand-in agent cannot make its stop pipe");
    }
    server_ = std::thread([this] { serve(); });
  }

  ~StandInAgent() {
    (void)!::write(stop_[1], "x", 1);
    server_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  StandInAgent(const StandInAgent&) = delete;
  StandInAgent& operator=(const StandInAgent&) = delete;

  int connections() const { return connections_; }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Waits until the fd is readable; false when the stand-in is being stopped.
  bool wait_readable(int fd) const {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(entries, 2, -1) < 0) {
    }
    return (entries[1].revents & POLLIN) == 0;
  }

  // Pauses; false when the stand-in is being stopped.
  bool pause(std::chrono::milliseconds length) const {
    pollfd entry{stop_[0], POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(length.count())) != 1;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      answer(client);
      ::close(client);
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(client)) return;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const auto path_start = request.find(' ');
    const auto path_end = request.find(' ', path_start + 1);
    if (path_start == std::string::npos || path_end == std::string::npos) return;
    const auto found = answers_.find(request.substr(path_start + 1, path_end - path_start - 1));
    if (found == answers_.end()) return;
    const std::string& bytes = found->second.bytes;
    const auto drip = found->second.drip;
    for (std::size_t sent = 0; sent < bytes.size();) {
      if (drip.count() > 0 && !pause(drip)) return;
      const std::size_t size = drip.count() > 0 ? 1 : bytes.size() - sent;
      const ssize_t n = ::send(client, bytes.data() + sent, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    // Held open until the client gives up and closes its end.
    if (found->second.hold) {
      while (wait_readable(client) && ::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
    }
  }

  std::map<std::string, CannedAnswer> answers_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread server_;
};

// An agent that has hung: it takes every connection at once, reads what the client sends and
// never answers; each connection is closed once its client closes it.
class SilentAgent {
 public:
  SilentAgent() : listener_(listen_on_agent_port(SOMAXCONN)) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
      ::close(listener_);
      throw std::runtime_error("the silent agent cannot make its stop pipe");
    }
    server_ = std::thread([this] { serve(); });
  }

  ~SilentAgent() {
    (void)!::write(stop_[1], "x", 1);
    server_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  SilentAgent(const SilentAgent&) = delete;
  SilentAgent& operator=(const SilentAgent&) = delete;

  int connections() const { return connections_; }
  // The most connections held open at one time.
  int most_open() const { return most_open_; }

 private:
  void serve() {
    std::vector<pollfd> entries{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    while ((entries[0].revents & POLLIN) == 0) {
      if (::poll(entries.data(), entries.size(), -1) < 0) continue;
      for (std::size_t i = entries.size(); i-- > 2;) {
        if (entries[i].revents == 0) continue;
        char buffer[4096];
        if (::recv(entries[i].fd, buffer, sizeof buffer, 0) > 0) continue;
        ::close(entries[i].fd);
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if ((entries[1].revents & POLLIN) != 0) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          ++connections_;
          entries.push_back({client, POLLIN, 0});
          most_open_ = std::max<int>(most_open_, static_cast<int>(entries.size()) - 2);
        }
      }
    }
    for (std::size_t i = 2; i < entries.size(); ++i) ::close(entries[i].fd);
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::atomic<int> most_open_{0};
  std::thread server_;
};

// An answer with a status line, one header and the body, closed after sending.
inline CannedAnswer http_answer(const std::string& body, const std::string& status = "200 OK") {
  return {"HTTP/1.0 " + status + "\r\nContent-Type: application/json\r\n\r\n" + body, false};
}

}  // namespace corvale::testing
