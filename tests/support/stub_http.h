// Test support: a minimal HTTP/1.1 server on a loopback port chosen by the
// system, answering each GET path from a fixed table (404 for others) and
// closing every connection after its answer. Each connection is read on a
// thread of its own, so one that a browser opened ahead of need and keeps
// silent holds up neither the others nor the server's end (which closes
// it). It stands in for registries and release pages in tests that must not
// reach the network.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirvane::testing {

class StubHttp {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  explicit StubHttp(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StubHttp() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
  }
  StubHttp(const StubHttp&) = delete;
  StubHttp& operator=(const StubHttp&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The paths asked for so far, in order.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The connections accepted so far, a request sent on them or not.
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      connections_.fetch_add(1);
      std::lock_guard lock(mu_);
      open_.insert(c);
      workers_.emplace_back([this, c] { answer(c); });
    }
  }

  void answer(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string path;
    if (auto sp = req.find(' '); sp != std::string::npos) {
      auto sp2 = req.find(' ', sp + 1);
      path = req.substr(sp + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp - 1);
    }
    {
      std::lock_guard lock(mu_);
      requests_.push_back(path);
    }
    Answer a{404, "not found", {}};
    if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Length: " +
                      std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    out += "\r\n" + a.body;
    for (std::size_t off = 0; off < out.size();) {
      ssize_t n = ::write(c, out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    {
      // Out of the set before it closes: the end shuts down only the
      // descriptors still open here, never a number reused meanwhile.
      std::lock_guard lock(mu_);
      open_.erase(c);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  std::map<std::string, Answer> answers_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> requests_;
  // The connections being answered, and their threads.
  std::set<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace mirvane::testing
