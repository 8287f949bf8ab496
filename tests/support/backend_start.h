// Test support: starts a backend through the one session start and hands
// back the protocol's own backend, for tests that drive it directly.
#pragma once

#include "base/error.h"
#include "zorbel/agents/backends/backend.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <variant>

namespace mirvane::testing {

template <class B>
boost::asio::awaitable<base::Result<std::unique_ptr<B>>> start_session_as(
    zorbel::AgentSetup setup, zorbel::EventQueue::Sender events) {
  auto started = co_await zorbel::start_backend_session(std::move(setup), std::move(events));
  if (!started.ok()) co_return std::move(started).error();
  auto* typed = std::get_if<std::unique_ptr<B>>(&*started);
  if (!typed) co_return base::Error("the session started a backend of another kind");
  co_return std::move(*typed);
}

}  // namespace mirvane::testing
