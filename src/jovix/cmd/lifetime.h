// The one stop signal of a long-running role, and the watch that turns the
// interrupt and terminate signals into it.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace jovix::cmd {

// The one context of a role: ended by a signal (or, in the sidecar, the end
// of standard input or a failed handshake). Waiters wake when it ends.
class Lifetime {
 public:
  void end() {
    {
      std::lock_guard lock(mu_);
      source_.request_stop();
    }
    cv_.notify_all();
  }
  std::stop_token token() const { return source_.get_token(); }
  // Waits until the context ends or `d` passes; true when it ended.
  bool wait_for(std::chrono::steady_clock::duration d) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return source_.stop_requested(); });
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return source_.stop_requested(); });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::stop_source source_;
};

// Turns SIGINT and SIGTERM into the end of `life`. The signals are blocked
// in every thread and taken by this one; SIGUSR1 releases it.
class SignalWatch {
 public:
  explicit SignalWatch(Lifetime& life) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::thread([set, &life] {
      int sig = 0;
      while (sigwait(&set, &sig) == 0) {
        if (sig == SIGUSR1) return;
        life.end();
      }
    });
  }
  ~SignalWatch() {
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace jovix::cmd
