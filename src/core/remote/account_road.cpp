#include "core/remote/account_road.h"

#include "core/i18n/i18n.h"
#include "core/peer/peer_router.h"
#include "core/peer/peer_store.h"
#include "core/remote/account_state.h"
#include "core/remote/relay_refresh.h"
#include "core/remote/relay_service_link.h"
#include "wumbra/relay/relay_connect.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>

namespace mirvane::core::remote {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr auto kDirectRetryAfter = std::chrono::seconds(60);
constexpr char kEndToEndOnly[] =
    "that machine only accepts end-to-end encrypted devices; turn it on in Settings \u2192 Devices";

using Outcome = std::shared_ptr<base::Result<ServiceLink>>;
using OutcomeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>;

// No status under the device, a success, or a failure at least 60 s old.
bool direct_worth_trying(const std::optional<peer::DirectStatus>& status) {
  return !status || status->rtt_ms || Clock::now() - status->measured_at >= kDirectRetryAfter;
}

// The direct try within 4 s; none when it failed or ran out of time (a
// link that arrives later is dropped with the channel).
asio::awaitable<std::optional<ServiceLink>> direct_try(std::string device, std::string service) {
  auto ex = co_await asio::this_coro::executor;
  auto channel = std::make_shared<OutcomeChannel>(ex, 2);
  asio::co_spawn(
      ex,
      [](std::shared_ptr<OutcomeChannel> ch, std::string device, std::string service) -> asio::awaitable<void> {
        auto opened = co_await peer::open_direct_service_stream(std::move(device), std::move(service));
        ch->try_send(boost::system::error_code{}, std::make_shared<base::Result<ServiceLink>>(std::move(opened)));
      }(channel, std::move(device), std::move(service)),
      asio::detached);
  asio::co_spawn(
      ex,
      [](std::shared_ptr<OutcomeChannel> ch) -> asio::awaitable<void> {
        auto timer_ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(timer_ex, kDirectTryLimit);
        (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        ch->try_send(boost::system::error_code{}, Outcome{});
      }(channel),
      asio::detached);
  auto [ec, first] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec || !first || !first->ok()) co_return std::nullopt;
  co_return std::move(**first);
}

}  // namespace

bool relay_is_faster(std::optional<uint32_t> direct_rtt, std::optional<uint32_t> relay_rtt) {
  if (!direct_rtt || !relay_rtt || *relay_rtt >= (uint32_t{1} << 31)) return false;
  return *direct_rtt > *relay_rtt * 2;
}

bool requires_pairing_entry(const std::vector<wumbra::DeviceInfo>& devices, const std::string& device_id) {
  return std::any_of(devices.begin(), devices.end(), [&](const wumbra::DeviceInfo& d) {
    return d.id == device_id && !d.is_self && d.online && d.publishes("mirvane.host") &&
           !d.publishes("mirvane");
  });
}

asio::awaitable<base::Result<ServiceLink>> open_account_device_service(std::string device, std::string service) {
  auto client = relay_client();
  if (!client) co_return std::move(client).error();
  const auto candidates = relay_direct_candidates();
  if (candidates.contains(device)) {
    const auto status = peer::peer_store().direct_status(device);
    if (direct_worth_trying(status) &&
        !relay_is_faster(status ? status->rtt_ms : std::nullopt, relay_rtt_recent(device))) {
      auto direct = co_await direct_try(device, service);
      if (direct) co_return std::move(*direct);
    }
  }
  auto stream = co_await wumbra::relay_connect(*client, device, service);
  if (!stream) {
    if (requires_pairing_entry(relay_devices_snapshot(), device))
      co_return base::Error(i18n_translate_owned(kEndToEndOnly));
    co_return base::Error(wumbra::relay_refusal_message(stream.error()));
  }
  co_return co_await relay_service_link(std::move(*stream), std::move(device), std::move(service));
}

}  // namespace mirvane::core::remote
