// Test support: a stand-in for the service's control listener. It publishes
// `cli.json` in the current MIRVANE_HOME, answers each request line with the
// reply scripted for its method ("unknown method: <m>" otherwise; commands
// other than `call` and `desktop` go by their `cmd`, with their keys as the
// params) and keeps
// every request, so a test sees exactly what a client sent, or that it sent
// nothing.
#pragma once

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/model/paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::testing {

class ControlStub {
 public:
  struct Request {
    std::optional<std::uint64_t> thread;  // the envelope's calling thread
    std::optional<std::string> device;
    std::string method;
    base::codec::Value params;
  };
  struct Reply {
    bool ok = true;
    std::string text;  // the result as JSON text, or the error
    bool hang_up = false;  // close the connection without answering
  };
  using Handler = std::function<Reply(const Request&)>;

  ControlStub() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    core::ControlSocket socket{ntohs(addr.sin_port), "stub-token"};
    std::filesystem::create_directories(core::app_home_dir());
    (void)base::write_file_atomic(core::app_home_dir() / "cli.json", core::encode_socket(socket));
    thread_ = std::thread([this] { serve(); });
  }
  ~ControlStub() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  ControlStub(const ControlStub&) = delete;
  ControlStub& operator=(const ControlStub&) = delete;

  // Every call of `method` gets `result` (JSON text).
  void reply(const std::string& method, std::string result) {
    on(method, [result](const Request&) { return Reply{true, result}; });
  }
  // Successive calls of `method` get these results in turn; the last one
  // repeats.
  void replies(const std::string& method, std::vector<std::string> results) {
    auto queue = std::make_shared<std::deque<std::string>>(results.begin(), results.end());
    on(method, [queue](const Request&) {
      std::string r = queue->front();
      if (queue->size() > 1) queue->pop_front();
      return Reply{true, r};
    });
  }
  void fail(const std::string& method, std::string error) {
    on(method, [error](const Request&) { return Reply{false, error}; });
  }
  void on(const std::string& method, Handler h) {
    std::lock_guard lock(mu_);
    handlers_[method] = std::move(h);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The params of every call of `method`, as compact JSON text.
  std::vector<std::string> params_of(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : requests())
      if (r.method == method) out.push_back(*base::codec::to_json(r.params));
    return out;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string line;
      char buf[4096];
      while (line.find('\n') == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
      std::optional<std::string> out = answer(line.substr(0, line.find('\n')));
      if (out) (void)!::write(c, out->data(), out->size());
      ::close(c);
    }
  }
  std::optional<std::string> answer(const std::string& line) {
    auto req = core::decode_request(line);
    if (!req.ok()) return core::encode_reply(false, "not a request from this Mirvane");
    const bool by_method = req->cmd == "call" || req->cmd == "desktop";
    Request r{req->thread, req->device, by_method ? req->method : req->cmd,
              by_method ? req->params : req->command.fields};
    Handler h;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(r);
      if (auto it = handlers_.find(r.method); it != handlers_.end()) h = it->second;
    }
    Reply reply = h ? h(r) : Reply{false, "unknown method: " + r.method};
    if (reply.hang_up) return std::nullopt;
    return core::encode_reply(reply.ok, reply.text);
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> requests_;
};

}  // namespace mirvane::testing
