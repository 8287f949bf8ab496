// A change signal for plain model objects: observers connect a callback and
// are called in connection order on each notify. Single-threaded (the UI
// thread); an observer may not connect or disconnect during a notify.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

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
    for (const auto& s : slots_) s.second(args...);
  }

 private:
  uint64_t last_ = 0;
  std::vector<std::pair<uint64_t, Slot>> slots_;
};

}  // namespace mirvane::desktop
