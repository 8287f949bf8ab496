#include "base/runtime.h"
#include "base/runtime_thread.h"

#include "base/diag.h"

#include <boost/asio/executor_work_guard.hpp>
#include <openssl/crypto.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvane::base {
namespace {

// The runtime's threads are never stopped, so a task may still hash or
// encrypt while the process exits. libcrypto frees its tables in an exit
// handler of its own unless told otherwise at its first use; told here,
// before main, it leaves them to the end of the process, and a task that
// runs during exit never finds them gone.
[[maybe_unused]] const bool kCryptoKeptToExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Blocking jobs get their own threads so a slow job never holds up the
// workers or another job; idle threads retire after a while.
class BlockingPool {
 public:
  static constexpr std::size_t kMaxThreads = 512;
  static constexpr auto kIdleLifetime = std::chrono::seconds(10);

  void submit(UniqueFunction<void()> job) {
    bool start_thread = false;
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      if (idle_ < jobs_.size() && threads_ < kMaxThreads) {
        ++threads_;
        start_thread = true;
      }
    }
    if (start_thread) {
      try {
        std::thread([this] { loop(); }).detach();
      } catch (const std::exception& e) {
        std::lock_guard lock(mu_);
        --threads_;
        if (threads_ == 0) {
          diag(std::string("cannot start a blocking-pool thread: ") + e.what());
          std::abort();
        }
      }
    }
    cv_.notify_one();
  }

  std::size_t threads() const {
    std::lock_guard lock(mu_);
    return threads_;
  }

 private:
  void loop() {
    set_current_thread_name(kRuntimeThreadName);
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, kIdleLifetime, [&] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      UniqueFunction<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // Contained: the job's own state (and any result channel it held)
        // was released during unwinding.
      }
      job = {};
      lock.lock();
    }
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<UniqueFunction<void()>> jobs_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

// Set on the two worker threads for their whole life.
thread_local bool on_worker_thread = false;

class ProcessRuntime final : public Runtime {
 public:
  ProcessRuntime() : work_(boost::asio::make_work_guard(io_)) {
    for (int i = 0; i < kRuntimeWorkers; ++i) {
      workers_.emplace_back([this] {
        set_current_thread_name(kRuntimeThreadName);
        on_worker_thread = true;
        for (;;) {
          try {
            io_.run();
            return;
          } catch (...) {
            // A task that throws out of a handler must not take a worker
            // down with it.
          }
        }
      });
    }
  }

  boost::asio::any_io_executor executor() override { return io_.get_executor(); }
  void spawn_blocking(UniqueFunction<void()> job) override { pool_.submit(std::move(job)); }
  std::size_t blocking_threads() const override { return pool_.threads(); }

 private:
  boost::asio::io_context io_{kRuntimeWorkers};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  BlockingPool pool_;
  std::vector<std::thread> workers_;
};

}  // namespace

Runtime& agent_runtime() {
  // Never destroyed: work may still run on its threads while the process
  // exits, and nothing is allowed to shut it down.
  static ProcessRuntime* runtime = [] {
    try {
      return new ProcessRuntime();
    } catch (const std::exception& e) {
      diag(std::string("cannot create the async runtime: ") + e.what());
      std::abort();
    }
  }();
  return *runtime;
}

bool in_runtime_worker_thread() { return on_worker_thread; }

void set_current_thread_name(const char* name) {
  char buf[16] = {};
  for (int i = 0; i < 15 && name[i]; ++i) buf[i] = name[i];
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace mirvane::base
