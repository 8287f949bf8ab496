/*
 * Streams an app's pending events over Server-Sent Events and takes the acks and nacks that answer
 * them. The stream handler returns headers and a callback; the callback runs an EventStream, which
 * claims due events in batches, writes them out and sleeps until the next poll or heartbeat.
 * Claims carry the stream's own claimer id and a deadline, and whatever is still claimed when the
 * stream ends is given back. Acks and nacks arrive as separate requests and find the event by app
 * and id.
 */
#include "jovix/internal/api/events.h"

#include "jovix/internal/api/fields.h"
#include "base/diag.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/api/upstream.h"

#include <chrono>
#include <thread>

namespace jovix::api {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The most one round claims; a backlog of 100 goes out over four polls, as 32, 32, 32 and 4.
constexpr std::int64_t kBatch = 32;
constexpr auto kHeartbeat = 15s;
constexpr auto kReleaseLimit = 3s;

// False means a stop was requested, and the caller must give up.
bool sleep_until(std::stop_token stop, Clock::time_point deadline) {
  return pause(stop, deadline - Clock::now());
}

// Gives back what one stream still holds, under a time limit of its own:
// the request that owned the claims is over by now.
void release(store::Store& st, const std::string& claimer) {
  // The timer asks for a stop after kReleaseLimit. It is declared after `limit`, so it is stopped
  // and joined first, and a quick release does not wait out the limit.
  std::stop_source limit;
  std::jthread timer([&limit](std::stop_token done) {
    if (sleep_until(done, Clock::now() + kReleaseLimit)) limit.request_stop();
  });
  // A failed release only means the claims run out on their own.
  (void)st.release_claimed_events(limit.get_token(), claimer);
}

class EventStream {
 public:
  EventStream(store::Store& st, std::string app_id, std::stop_token stop,
              std::chrono::milliseconds claim_ttl, std::chrono::milliseconds poll)
      : st_(st), app_id_(std::move(app_id)), stop_(stop), claim_ttl_(claim_ttl), poll_(poll) {}

  void run(StreamWriter& w) {
    // A line starting with a colon is an SSE comment, which clients ignore. If even this fails,
    // the stream ends before it has claimed anything.
    if (!w.write(": ready\n\n")) return;
    // Must be set before the releaser below, which gives back this id's claims on every way out of
    // run.
    claimer_ = secret::id("sse_");
    struct Releaser {
      store::Store& st;
      const std::string& claimer;
      ~Releaser() { release(st, claimer); }
    } releaser{st_, claimer_};

    auto next_ping = Clock::now() + kHeartbeat;
    auto next_poll = Clock::now() + poll_;
    if (!claim(w)) return;
    for (;;) {
      if (!sleep_until(stop_, std::min(next_ping, next_poll))) return;
      const auto t = Clock::now();
      if (t >= next_ping) {
        if (!w.write(": ping\n\n")) return;
        next_ping = t + kHeartbeat;
      }
      if (t >= next_poll) {
        if (!claim(w)) return;
        // Counted from the end of the claim, so a slow store still gets a full pause between
        // rounds.
        next_poll = Clock::now() + poll_;
      }
    }
  }

 private:
  // One round: claim what is due and send it; false ends the stream.
  bool claim(StreamWriter& w) {
    // An absolute time on the store's clock in milliseconds: with the default of 120 s, now +
    // 120000.
    const std::int64_t until = st_.now() + claim_ttl_.count();
    auto claimed = st_.claim_app_events(stop_, app_id_, claimer_, until, kBatch);
    if (!claimed.ok()) {
      if (stop_.stop_requested()) return false;
      mirvane::base::diag_warn("claim app events failed", {{"app", app_id_}, {"error", claimed.error().full()}});
      // A store error costs one round only; the stream stays open and tries again at the next
      // poll.
      return true;
    }
    for (const auto& e : *claimed) {
      // The rest of the batch stays claimed until the releaser runs. Events sent but not yet
      // acknowledged are given back too, so an app can receive an event twice.
      if (!w.write(sse_block(e))) return false;
    }
    return true;
  }

  store::Store& st_;
  std::string app_id_;
  std::stop_token stop_;
  std::chrono::milliseconds claim_ttl_;
  std::chrono::milliseconds poll_;
  std::string claimer_;
};

Response event_id_required() {
  return error_response(400, "invalid_request", "event id is required");
}

Response ok_answer(bool ok) { return json_response(200, nlohmann::json{{"ok", ok}}); }

// A nack's body is optional: one of length zero (or none at all) is no
// body, one of unknown length (chunked) counts as present.
bool has_body(const Request& req) {
  return !req.body.empty() || req.header("Transfer-Encoding").has_value();
}

}  // namespace

std::string sse_block(const store::Event& event) {
  std::string out;
  // The fixed text takes 21 bytes, so 24 spares a second allocation.
  out.reserve(event.id.size() + event.type.size() + event.payload.size() + 24);
  out.append("id: ").append(event.id).append("\nevent: ").append(event.type);
  // The payload goes out as a single data line and so must not contain a line break.
  out.append("\ndata: ").append(event.payload).append("\n\n");
  return out;
}

void add_event_routes(Server& server, store::Store& st) {
  auto claim_ttl = server.config().event_claim_ttl;
  // Zero or a negative setting selects the default, here and for the poll interval.
  if (claim_ttl <= 0ms) claim_ttl = 120s;
  auto poll = server.config().event_poll_interval;
  if (poll <= 0ms) poll = 250ms;

  server.add_app_route(
      "GET", "/v1/events/stream", 0,
      [&st, claim_ttl, poll](Request& req, const store::App& app) {
        Response res;
        res.headers = {{"Content-Type", "text/event-stream"},
                       {"Cache-Control", "no-cache"},
                       {"Connection", "keep-alive"},
                       {"X-Accel-Buffering", "no"}};
        // Runs after the handler has returned, so the app id and stop token are copied; only the
        // store is held by reference.
        res.stream = [&st, app_id = app.id, stop = req.stop, claim_ttl, poll](StreamWriter& w) {
          EventStream(st, app_id, stop, claim_ttl, poll).run(w);
        };
        return res;
      });

  server.add_app_route("POST", "/v1/events/{id}/ack", 0,
                       [&st](Request& req, const store::App& app) {
                         const std::string& id = req.params["id"];
                         if (id.empty()) return event_id_required();
                         auto acked = st.ack_app_event(req.stop, app.id, id);
                         if (!acked.ok()) {
                           if (store::is_not_found(acked.error()))
                             return error_response(404, "not_found", "event not found");
                           return Server::server_error(acked.error(), req);
                         }
                         return ok_answer(*acked);
                       });

  server.add_app_route(
      "POST", "/v1/events/{id}/nack", kNackBodyLimit, [&st](Request& req, const store::App& app) {
        const std::string& id = req.params["id"];
        if (id.empty()) return event_id_required();
        // Without a body the event is given back with no delay and an empty error.
        std::int64_t delay_ms = 0;
        std::string error;
        if (has_body(req)) {
          auto decoded = decode_body(req.body);
          if (!decoded.value) return std::move(decoded.error);
          BodyFields f(*decoded.value);
          f.integer("delayMs", delay_ms);
          f.text("error", error);
          // Checked before the store is touched, so a bad field leaves the event as it was.
          if (auto refused = f.refusal()) return std::move(*refused);
        }
        auto nacked = st.nack_app_event(req.stop, app.id, id, delay_ms, error);
        if (!nacked.ok()) {
          if (store::is_not_found(nacked.error()))
            return error_response(404, "not_found", "event not found");
          return Server::server_error(nacked.error(), req);
        }
        return ok_answer(*nacked);
      });
}

}  // namespace jovix::api
