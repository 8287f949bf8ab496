// A change signal for plain model objects: observers connect a callback and
// are called in connection order on each notify. Single-threaded (the UI
// thread). An observer may connect during a notify (a widget built in
// answer to a change): the new one is called from the next notify on. It
// may not disconnect during a notify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace mirvane::desktop {

template <typename... Args>
class Signal {
 public:
  using Slot = std::function<void(const Args&...)>;

  uint64_t connect(Slot slot) {
    slots_.emplace_back(++last_, std::move(slot));
    return last_;
  }
  void disconnect(uint64_t id) {
    std::erase_if(slots_, [id](const auto& s) { return s.first == id; });
  }
  void notify(const Args&... args) const {
    // By index over the slots there were: a connect appends without
    // moving the slot that runs.
    for (size_t i = 0, n = slots_.size(); i < n && i < slots_.size(); ++i) slots_[i].second(args...);
  }

 private:
  uint64_t last_ = 0;
  std::deque<std::pair<uint64_t, Slot>> slots_;
};

}  // namespace mirvane::desktop
