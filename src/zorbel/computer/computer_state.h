// The daemon's computer-use state, shared by all its connections: the
// helper processes (one per operator name), the request id counter, the
// conversations the person stopped and the last screenshot delivered per
// source.
#pragma once

#include "zorbel/async_mutex.h"
#include "zorbel/calls/tool_images.h"
#include "zorbel/process_control.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace zorbel {

// A running helper: dropping it kills the child.
struct HelperProcess {
  std::shared_ptr<AgentChild> child;
  boost::asio::posix::stream_descriptor input;
  boost::asio::posix::stream_descriptor output;
  // Bytes read past the last reply line.
  std::string pending;
};

// One operator's helper; the lock is held for a whole exchange.
struct HelperSlot {
  explicit HelperSlot(boost::asio::any_io_executor ex) : mu(std::move(ex)) {}
  AsyncMutex mu;
  std::optional<HelperProcess> process;
};

struct ComputerState {
  explicit ComputerState(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}

  boost::asio::any_io_executor executor;

  std::mutex helper_table_mu;
  std::map<std::string, std::shared_ptr<HelperSlot>> helper_table;
  std::atomic<uint64_t> next_request_id{0};
  // How long a helper has to answer one request.
  std::chrono::steady_clock::duration reply_limit = std::chrono::seconds(60);
  // The program started as the helper in place of the brand's or our own
  // executable; tests name a scripted helper here.
  std::optional<std::filesystem::path> helper_program;

  // Conversations in which the person stopped computer use, per link text.
  std::mutex stopped_mu;
  std::set<std::pair<std::string, std::string>> stopped;

  ScreenshotCache screenshot_cache;
};

}  // namespace zorbel
