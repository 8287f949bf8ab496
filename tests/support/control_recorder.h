// Test support: a stand-in for the service's control endpoint (or, under
// the name `window.json`, the desktop window's). It publishes the endpoint
// file in the given app home, answers every request line with one
// scripted reply (the reply's text, ok or not) and keeps the requests.
#pragma once

#include "base/codec/codec.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::testing {

class ControlRecorder {
 public:
  // `reply_text` is the JSON text of the result (or the error message when
  // `ok` is false).
  ControlRecorder(const std::filesystem::path& app_home, std::string reply_text, bool ok = true,
                  const char* endpoint_file = "cli.json")
      : reply_(reply_line(reply_text, ok)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    std::filesystem::create_directories(app_home);
    std::ofstream(app_home / endpoint_file) << "{\"port\":" << ntohs(addr.sin_port) << ",\"token\":\"tok\"}";
    thread_ = std::thread([this] { serve(); });
  }
  ~ControlRecorder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  ControlRecorder(const ControlRecorder&) = delete;
  ControlRecorder& operator=(const ControlRecorder&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The requests as parsed values.
  std::vector<base::codec::Value> requests() const {
    std::vector<base::codec::Value> out;
    for (const auto& l : lines()) out.push_back(base::codec::parse_value(l).value());
    return out;
  }

 private:
  static std::string reply_line(const std::string& text, bool ok) {
    std::string out = ok ? "{\"ok\":true,\"text\":" : "{\"ok\":false,\"text\":";
    base::codec::append_json_string(out, text);
    return out + "}\n";
  }
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string line;
      char buf[4096];
      while (line.find('\n') == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        lines_.push_back(line.substr(0, line.find('\n')));
      }
      (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int fd_ = -1;
  std::string reply_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

}  // namespace mirvane::testing
