/*
 * Sends actions whose callers need more than the bare answer, such as a chat or a bot that the
 * mirror holds as well. The action goes through Hub::act(); if the result names something the
 * mirror lacks, catch_up() pulls and applies one snapshot before the caller hears. Errors take one
 * of two ways: some functions pass them to `done`, others give them to `report` and hand `done` an
 * empty optional.
 */
#include "desktop/hub/hub_requests.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/desktop_core/snapshot.h"

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

// Wraps a payload under its variant's name: "BotChat" with "b1" gives {"BotChat": "b1"}.
codec::Value tagged(const char* variant, codec::Value payload) {
  codec::Value a = codec::Value::object();
  a.set(variant, std::move(payload));
  return a;
}

// Without a mirror state the answer is false, which makes the callers catch up. Entries that are
// not objects or have no text id are passed over.
bool mirror_holds_bot(const HubRequests& r, const std::string& id) {
  const MirrorState* s = r.state ? r.state() : nullptr;
  if (!s) return false;
  for (const auto& b : s->store.bots) {
    const codec::Value* v = b.is_object() ? b.find("id") : nullptr;
    if (v && v->is_string() && v->as_string() == id) return true;
  }
  return false;
}

// One snapshot since where the Hub stands, applied; the reply must be a
// snapshot (an empty one fails).
void catch_up(const HubRequests& r, std::function<void(base::Status)> done) {
  if (!r.pull) {
    done(base::Error("Waiting for the Mirvane service"));
    return;
  }
  // Taken before the pull leaves, since the Hub may move before the reply comes; apply_pulled()
  // compares both.
  const std::string instance = r.hub->instance();
  const uint64_t since = r.hub->revision();
  codec::Value params = codec::Value::object();
  params.set("instance", codec::Value(instance));
  params.set("since", codec::Value(since));
  params.set("deltas", codec::Value(true));
  r.hub->add_transcript_params(params);
  // The reply's callback holds the Hub weakly, so a pull still under way does not keep it alive by
  // itself.
  std::weak_ptr<Hub> weak = r.hub;
  r.pull(std::move(params), [weak, instance, since, done = std::move(done)](base::Result<std::string> text) {
    if (!text.ok()) return done(std::move(text).error());
    // Null, the answer of nothing new, is no snapshot: it fails as one.
    if (*text == "null") return done(core::Snapshot::from_json_text(*text).error());
    auto hub = weak.lock();
    if (!hub) return done(base::Error("the app is closing"));
    // Read once: by the mirror when it still stands where the pull began,
    // else here, where it must read as a snapshot all the same.
    auto applied = hub->apply_pulled(*text, instance, since);
    if (!applied.ok()) return done(std::move(applied).error());
    // False means the Hub moved on since the pull began. Success then says that the reply reads as
    // a snapshot, not that this one was applied, so chat_of() looks for its thread again
    // afterwards.
    if (!*applied) {
      auto read = core::Snapshot::from_json_text(*text);
      if (!read.ok()) return done(std::move(read).error());
    }
    done(base::ok_status());
  });
}

// The chat thread id of an action's result, held by the mirror (after one
// catch-up when it is not yet).
void chat_of(const HubRequests& r, codec::Value action, std::function<void(base::Result<uint64_t>)> done) {
  // A copy, because `r` is a reference that may be gone when the result arrives. It also shares
  // ownership of the Hub until the callbacks are done.
  HubRequests req = r;
  r.hub->act(std::move(action), [req, done = std::move(done)](base::Result<codec::Value> result) {
    if (!result.ok()) return done(std::move(result).error());
    if (!result->is_u64()) return done(base::Error("Mirvane returned no chat ID"));
    const uint64_t id = result->as_u64();
    if (req.hub->holds_thread(id)) return done(id);
    catch_up(req, [req, id, done](base::Status caught) {
      if (!caught.ok()) return done(std::move(caught).error());
      // One catch-up is the limit: a thread still absent after it is an error, not a reason to
      // pull again.
      if (!req.hub->holds_thread(id)) return done(base::Error("the chat is no longer available"));
      done(id);
    });
  });
}

}  // namespace

SnapshotPull snapshot_pull_default(BlockingRunner runner, Post post) {
  return [runner, post](codec::Value params, std::function<void(base::Result<std::string>)> done) {
    // The parameters move into the job, which may run after this call has returned.
    run_blocking<std::string>(
        runner, post,
        [params = std::move(params)]() -> base::Result<std::string> {
          return core::service_command(std::nullopt, core::command_desktop("snapshot", params));
        },
        std::move(done));
  };
}

void act_and_report(const HubRequests& r, codec::Value action) {
  // Only the reporter is captured, so this callback does not hold on to the Hub.
  auto report = r.report;
  r.hub->act(std::move(action), [report](base::Result<codec::Value> result) {
    if (!result.ok() && report) report(result.error());
  });
}

void hub_add_bot(const HubRequests& r, codec::Value create_bot, std::function<void(std::optional<std::string>)> done) {
  auto report = r.report;
  r.hub->act(tagged("CreateBot", std::move(create_bot)),
             [report, done = std::move(done)](base::Result<codec::Value> result) {
               // A failed action and an answer that is not text share the exit below: the error is
               // reported first, then `done` gets nothing. The number 5 as an answer ends there
               // too.
               std::optional<base::Error> failure;
               if (!result.ok()) {
                 failure = std::move(result).error();
               } else if (!result->is_string()) {
                 failure = base::Error("expected a text, got " + codec::describe(*result))
                               .context("Mirvane returned no bot ID");
               } else {
                 // Handed on without a look in the mirror, which may not hold the new bot yet.
                 return done(result->as_string());
               }
               if (report) report(*failure);
               done(std::nullopt);
             });
}

void hub_open_bot_chat(const HubRequests& r, std::string bot_id, std::function<void(base::Result<uint64_t>)> done) {
  // Errors go to `done` and not to `report`, so showing them is up to the caller.
  chat_of(r, tagged("BotChat", codec::Value(std::move(bot_id))), std::move(done));
}

void hub_act_for_chat(const HubRequests& r, codec::Value action, std::function<void(std::optional<uint64_t>)> done) {
  auto report = r.report;
  chat_of(r, std::move(action), [report, done = std::move(done)](base::Result<uint64_t> id) {
    if (id.ok()) return done(*id);
    if (report) report(id.error());
    done(std::nullopt);
  });
}

void hub_fetch_whole(const HubRequests& r, const std::vector<uint64_t>& ids, std::function<void(base::Status)> done) {
  // Every id is passed to want_whole(), with no early exit, because the call also records the id
  // as wanted. For {3, 8} with only 8 withheld, both become wanted and a single pull follows.
  bool pull = false;
  for (uint64_t id : ids)
    if (r.hub->want_whole(id)) pull = true;
  // Success here means there is nothing new to pull for. A second call with the same ids also ends
  // here, even while their items are still withheld.
  if (!pull) return done(base::ok_status());
  catch_up(r, std::move(done));
}

void hub_sync_zari_bot(const HubRequests& r, codec::Value sync_zari_bot,
                       std::function<void(base::Result<core::Bot>)> done) {
  HubRequests req = r;
  r.hub->act(tagged("SyncZariBot", std::move(sync_zari_bot)),
             [req, done = std::move(done)](base::Result<codec::Value> result) {
               if (!result.ok()) return done(std::move(result).error());
               auto bot = core::Bot::from_json_value(std::move(result).value());
               if (!bot.ok()) return done(std::move(bot).error().context("Mirvane returned invalid Zari Bot"));
               if (mirror_holds_bot(req, bot->id)) return done(std::move(bot).value());
               // The callback is const, so a captured bot could only be copied out of it; through
               // the shared pointer it can be moved. That relies on catch_up() calling back once.
               auto shared = std::make_shared<core::Bot>(std::move(bot).value());
               catch_up(req, [shared, done](base::Status caught) {
                 if (!caught.ok()) return done(std::move(caught).error());
                 // Unlike chat_of(), a catch-up that succeeded is enough: the mirror is not
                 // searched again, and the bot is the one the action returned.
                 done(std::move(*shared));
               });
             });
}

void hub_import_cloud_bots(const HubRequests& r, codec::Value import_cloud_bots,
                           std::function<void(base::Result<std::vector<core::Bot>>)> done) {
  HubRequests req = r;
  r.hub->act(tagged("ImportCloudBots", std::move(import_cloud_bots)),
             [req, done = std::move(done)](base::Result<codec::Value> result) {
               if (!result.ok()) return done(std::move(result).error());
               auto bots = codec::from_value<std::vector<core::Bot>>(std::move(result).value());
               if (!bots.ok())
                 return done(std::move(bots).error().context("Mirvane returned invalid cloud bots"));
               // One bot absent from the mirror leads to one catch-up for the whole list. An empty
               // list counts as held and is returned without a pull.
               bool all_held = true;
               for (const auto& b : *bots)
                 if (!mirror_holds_bot(req, b.id)) {
                   all_held = false;
                   break;
                 }
               if (all_held) return done(std::move(bots).value());
               auto shared = std::make_shared<std::vector<core::Bot>>(std::move(bots).value());
               catch_up(req, [shared, done](base::Status caught) {
                 // A failed catch-up hides the imported bots from the caller, although the action
                 // itself went through.
                 if (!caught.ok()) return done(std::move(caught).error());
                 done(std::move(*shared));
               });
             });
}

}  // namespace mirvane::desktop
