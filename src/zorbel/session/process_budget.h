// The daemon-wide budget of agent processes: a counting semaphore whose
// permits are taken before an agent starts and given back when it stops.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace zorbel {

class ProcessBudget {
  struct State;

 public:
  // One taken permit; destroying it gives it back at once.
  class Permit {
   public:
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& o) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

   private:
    friend class ProcessBudget;
    explicit Permit(std::shared_ptr<State> s) : s_(std::move(s)) {}
    void release();
    std::shared_ptr<State> s_;
  };

  // `permits` of 0 counts as 1.
  explicit ProcessBudget(std::size_t permits);

  std::optional<Permit> try_acquire();
  // Waits up to `limit` for a permit; nullopt when none came.
  boost::asio::awaitable<std::optional<Permit>> acquire_for(std::chrono::steady_clock::duration limit);
  std::size_t available() const;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace zorbel
