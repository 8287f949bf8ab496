#include "platform/spawner_thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace mirvane::platform {
namespace {

// One fork asked of the spawner thread; it lives on the asking thread's
// stack until `done`.
struct ForkJob {
  const std::function<pid_t()>* make_fork = nullptr;
  const std::function<void()>* in_child = nullptr;
  sigset_t caller_mask{};
  SpawnerFork result;
  bool done = false;
};

struct Spawner {
  // The process the thread runs in: a copy of this process made by fork
  // alone has the record but not the thread, and starts its own.
  pid_t owner = -1;
  // The spawner of the process this one was copied from, kept reachable.
  Spawner* before = nullptr;
  std::mutex mu;
  std::condition_variable asked;
  std::condition_variable answered;
  std::deque<ForkJob*> queue;
};

// True on the spawner thread.
thread_local bool on_spawner_thread = false;

void run_fork(ForkJob& job) {
  const pid_t pid = (*job.make_fork)();
  if (pid == 0) {
    ::pthread_sigmask(SIG_SETMASK, &job.caller_mask, nullptr);
    (*job.in_child)();
    ::_exit(127);
  }
  job.result.pid = pid;
  job.result.error = pid < 0 ? errno : 0;
}

[[noreturn]] void serve(Spawner& s) {
  on_spawner_thread = true;
  // Signals sent to the process go to its other threads: this one only
  // forks, and a fork here is never cut short by a handler.
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(s.mu);
  for (;;) {
    s.asked.wait(lock, [&] { return !s.queue.empty(); });
    ForkJob* job = s.queue.front();
    s.queue.pop_front();
    lock.unlock();
    run_fork(*job);
    lock.lock();
    job->done = true;
    s.answered.notify_all();
  }
}

// The spawner of this process. Never destroyed, and its thread never
// joined: children forked there outlive every other thread of the process.
std::atomic<Spawner*> current{nullptr};

// Null when no thread could be started.
Spawner* spawner() {
  const pid_t self = ::getpid();
  Spawner* seen = current.load(std::memory_order_acquire);
  if (seen && seen->owner == self) return seen;
  // First use in this process (one made before a fork stays with the
  // process it was made in, left as it was).
  auto* made = new Spawner;
  made->owner = self;
  made->before = seen;
  try {
    std::thread(serve, std::ref(*made)).detach();
  } catch (const std::system_error&) {
    delete made;
    return nullptr;
  }
  // Another thread that made one meanwhile wins; this one's thread waits
  // for nothing from then on.
  if (!current.compare_exchange_strong(seen, made, std::memory_order_acq_rel)) return seen;
  return made;
}

}  // namespace

SpawnerFork fork_on_spawner_thread(const std::function<pid_t()>& make_fork,
                                   const std::function<void()>& in_child) {
  ForkJob job;
  job.make_fork = &make_fork;
  job.in_child = &in_child;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &job.caller_mask);
  if (on_spawner_thread) {
    run_fork(job);
    return job.result;
  }
  Spawner* found = spawner();
  if (!found) return {-1, EAGAIN};
  Spawner& s = *found;
  std::unique_lock lock(s.mu);
  s.queue.push_back(&job);
  s.asked.notify_one();
  s.answered.wait(lock, [&] { return job.done; });
  return job.result;
}

}  // namespace mirvane::platform
