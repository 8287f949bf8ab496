// The log of a listener's refused connections: one line per streak, not one
// per refusal. A source's first refusal is logged at once; the refusals after
// it are counted and told as "<n> more refused from <source>" when the streak
// ends (no refusal from that source for `quiet`), every `summary_every` while
// it lasts, and when the log closes.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace mirvane::base::net {

struct RefusalTiming {
  std::chrono::steady_clock::duration quiet = std::chrono::seconds(10);
  std::chrono::steady_clock::duration summary_every = std::chrono::minutes(1);
};

class RefusalLog : public std::enable_shared_from_this<RefusalLog> {
 public:
  // `name` names the listener in each line, `log` writes one line; its timer
  // runs on `ex`.
  static std::shared_ptr<RefusalLog> make(boost::asio::any_io_executor ex, std::string name,
                                          std::function<void(std::string_view)> log, RefusalTiming timing = {});

  // One refused connection from `source` (an address; empty for a local
  // socket's peer).
  void refused(std::string_view source);
  // Tells what is still counted and ends the streaks.
  void close();

 private:
  struct Streak {
    std::chrono::steady_clock::time_point last_refusal;
    std::chrono::steady_clock::time_point last_report;
    std::size_t unreported = 0;
  };
  RefusalLog(boost::asio::any_io_executor ex, std::string name, std::function<void(std::string_view)> log,
             RefusalTiming timing);
  void summary(const std::string& source, Streak& streak, std::chrono::steady_clock::time_point now);
  // Ends quiet streaks and tells long ones; true while streaks remain.
  bool sweep(std::chrono::steady_clock::time_point now);
  void start_timer();
  static boost::asio::awaitable<void> tick_loop(std::shared_ptr<RefusalLog> self,
                                                std::chrono::steady_clock::duration tick);

  boost::asio::any_io_executor ex_;
  std::string name_;
  std::function<void(std::string_view)> log_;
  RefusalTiming timing_;
  std::mutex mu_;
  std::map<std::string, Streak> streaks_;
  bool timer_running_ = false;
  bool closed_ = false;
};

}  // namespace mirvane::base::net
