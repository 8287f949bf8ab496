/*
 * Opens a session's event stream with no gap between logged and live events: it fixes a starting
 * seq, subscribes, and only then reads the log after that seq. An event logged meanwhile is thus
 * in the replay, among the live events or in both, and the stream sorts out the overlap. Streams
 * live in the client's session_streams() and are touched under its mutex.
 */
#include "core/links/zorbel_bridge/session_events.h"

#include "base/codec/codec.h"
#include "core/links/zorbel_bridge/service_link.h"

namespace mirvane::core {
namespace {

namespace codec = base::codec;

base::Result<std::vector<zorbel::EventEnvelope>> read_history(AgentBridgeReply reply) {
  if (!reply.ok()) return std::move(reply).error();
  return codec::from_value<std::vector<zorbel::EventEnvelope>>(std::move(*reply));
}

}  // namespace

boost::asio::awaitable<base::Status> session_events_attach(std::shared_ptr<AgentBridgeClient> client,
                                                           std::string session_id,
                                                           std::optional<std::uint64_t> from_seq) {
  std::uint64_t cursor = 0;
  std::optional<zorbel::EventEnvelope> newest_logged;
  if (from_seq) {
    cursor = *from_seq;
  } else {
    // Without a given position the stream starts at the newest logged event: if that is seq 41,
    // the cursor is 41 and the replay below asks for what follows it. An empty log leaves the
    // cursor at 0.
    codec::Value newest = codec::Value::object();
    newest.set("session_id", session_id);
    newest.set("limit", std::uint64_t{1});
    auto last = read_history(co_await service_client_request(client, "session.history", std::move(newest)));
    if (!last.ok()) co_return std::move(last).error();
    if (!last->empty()) {
      cursor = last->back().seq;
      newest_logged = std::move(last->back());
    }
  }
  // Subscribing must come before the replay is read: in the other order, an event logged between
  // the two requests would be in neither.
  codec::Value sub = codec::Value::object();
  sub.set("session_id", session_id);
  auto subscribed = co_await service_client_request(client, "subscribe", std::move(sub));
  if (!subscribed.ok()) co_return std::move(subscribed).error();
  codec::Value after = codec::Value::object();
  after.set("session_id", session_id);
  after.set("after_seq", cursor);
  auto replayed = read_history(co_await service_client_request(client, "session.history", std::move(after)));
  if (!replayed.ok()) co_return std::move(replayed).error();
  bool missed = false;
  {
    // Locked only now, as a mutex must not be held across a co_await. The stream is looked up by
    // id because the session may have been closed meanwhile; the replay is then dropped and the
    // attach still succeeds.
    std::lock_guard lock(client->session_streams().mu);
    auto& streams = client->session_streams().streams;
    if (auto it = streams.find(session_id); it != streams.end()) {
      if (newest_logged) session_stream_start_after(it->second, *newest_logged);
      // Never moves back: a cursor of 41 leaves a stream that already reached 45 at 45.
      it->second.last_seq = std::max(it->second.last_seq, cursor);
      missed = session_stream_deliver_opened(it->second, std::move(*replayed));
    }
  }
  if (missed) session_stream_start_replay(client, session_id);
  co_return base::Status{};
}

base::OneShotReceiver<base::Status> agent_bridge_open_events(std::shared_ptr<AgentBridgeClient> client,
                                                             std::string session_id,
                                                             SessionEventSender follower) {
  std::shared_ptr<std::atomic<bool>> opened;
  // Set when the opening failed: the follower then leaves at the next
  // hand-out.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  {
    // Creates the stream for the session's first follower. The follower is added before the attach
    // runs, so the replay reaches it too.
    std::lock_guard lock(client->session_streams().mu);
    auto& stream = client->session_streams().streams[session_id];
    stream.subscribers.push_back([dropped, follower = std::move(follower)](const zorbel::EventEnvelope& e) {
      return !dropped->load() && follower(e);
    });
    // The shared flag is copied out so that the coroutine can read it without the lock, even after
    // the stream was erased.
    opened = stream.opened;
  }
  return agent_bridge_spawn<base::Status>([client, session_id, opened, dropped]() -> boost::asio::awaitable<base::Status> {
    // A stream that is open already carries the new follower from here on.
    // Two first openings at once both replay; the stream hands each event
    // out once all the same.
    if (opened->load(std::memory_order_acquire)) co_return base::Status{};
    base::Status attached = co_await session_events_attach(client, session_id, std::nullopt);
    if (attached.ok()) {
      opened->store(true, std::memory_order_release);
      co_return attached;
    }
    // The one subscriber counted here is this follower itself. With a second one the stream stays,
    // and this follower leaves through its dropped flag.
    std::lock_guard lock(client->session_streams().mu);
    auto& streams = client->session_streams().streams;
    dropped->store(true);
    if (auto it = streams.find(session_id);
        it != streams.end() && !opened->load() && it->second.subscribers.size() == 1)
      streams.erase(it);
    co_return attached;
  });
}

}  // namespace mirvane::core
