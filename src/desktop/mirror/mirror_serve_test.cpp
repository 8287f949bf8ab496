// A real `mirvane serve` followed by a mirror: a thread changes in the
// service, the long-polled snapshot carries only the change, and the
// mirror ends equal to the service's own record of the thread.
#include "desktop/mirror/apply_snapshot.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/live/feed_testing.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

base::Result<std::string> desktop_call(std::string_view method, codec::Value params) {
  return core::service_command(std::nullopt, core::command_desktop(method, std::move(params)));
}

codec::Value json(std::string_view text) { return codec::parse_value(text).value(); }

// A real service of its own home for each test.
class MirrorOfAService : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(serve.wait_ready()) << serve.err(); }
  testing::TempHome home;
  testing::ServeChild serve{home};
};

// Hands the service `thread` as a new one, as the window's save does.
base::Result<std::string> save_new_thread(const core::Thread& thread) {
  return desktop_call("act", json(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                                  codec::to_json(thread).value() + "]}}"));
}

// The thread's JSON text with its whole transcript (what the mirror holds
// undecoded of it included), or empty.
std::string thread_text(const MirrorState& s, uint64_t id) {
  const core::Thread* t = mirror_thread(s, id);
  if (!t) return std::string();
  core::Thread whole = *t;
  whole.items = mirror_whole_items(s, *t);
  return codec::to_json(whole).value();
}

TEST_F(MirrorOfAService, FollowsAThreadChangeThroughALongPoll) {
  constexpr uint64_t kId = 9001;
  core::Thread started = core::feed_testing::thread_with(kId, 3);
  started.title = "first";
  auto created = save_new_thread(started);
  ASSERT_TRUE(created.ok()) << created.error().full();

  HubMirror mirror;
  auto first = desktop_call("snapshot", json(R"({"deltas":true})"));
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_EQ(apply_hub_snapshot_text(mirror, *first, {}).outcome, MirrorUpdate::Outcome::Applied);
  ASSERT_EQ(thread_text(mirror.state, kId), codec::to_json(started).value());

  // Long polls from the mirror's revision until the renamed thread is in.
  // A poll may also end on another change of the service, or with null.
  bool delta_seen = false;
  for (int round = 0; round < 20 && !delta_seen; ++round) {
    codec::Value poll = codec::Value::object();
    poll.set("wait", codec::Value(true));
    poll.set("deltas", codec::Value(true));
    poll.set("instance", codec::Value(mirror.instance));
    poll.set("since", codec::Value(mirror.revision));
    auto waiting = std::async(std::launch::async, [poll] { return desktop_call("snapshot", poll); });
    if (round == 0) {
      auto renamed = desktop_call(
          "act", json(R"({"Save":{"prefs":{},"workspaces":{},"threads":{"9001":{"title":"second"}},"new_threads":[]}})"));
      ASSERT_TRUE(renamed.ok()) << renamed.error().full();
    }
    auto reply = waiting.get();
    ASSERT_TRUE(reply.ok()) << reply.error().full();
    if (*reply == "null") continue;
    auto snap = core::Snapshot::from_json_text(*reply);
    ASSERT_TRUE(snap.ok()) << snap.error().full();
    EXPECT_FALSE(snap->reset);
    for (const auto& t : snap->threads) {
      if (t.id != kId) continue;
      // Only the title moved: no item sent, all three kept.
      EXPECT_TRUE(t.items.empty());
      EXPECT_EQ(snap->prefixes.at(kId), 3u);
      delta_seen = true;
    }
    ASSERT_EQ(apply_hub_snapshot(mirror, std::move(snap).value(), {}).outcome,
              MirrorUpdate::Outcome::Applied);
  }
  ASSERT_TRUE(delta_seen);

  // The service's own record, from a full snapshot.
  auto whole = desktop_call("snapshot", json("{}"));
  ASSERT_TRUE(whole.ok()) << whole.error().full();
  auto full = core::Snapshot::from_json_text(*whole);
  ASSERT_TRUE(full.ok()) << full.error().full();
  EXPECT_TRUE(full->reset);
  HubMirror service;
  service.state.store.threads = std::move(full->threads);
  EXPECT_EQ(thread_text(mirror.state, kId), thread_text(service.state, kId));
  EXPECT_NE(thread_text(mirror.state, kId).find("\"title\":\"second\""), std::string::npos);
  EXPECT_EQ(mirror.state.store.threads.size(), service.state.store.threads.size());
  EXPECT_FALSE(serve.exited()) << serve.err();
}

// The reply line of a `desktop` request as an older client sends it, with
// no reply form asked: the service answers with "text".
base::Result<std::string> text_form_call(std::string_view method, const codec::Value& params) {
  auto endpoint = core::service_endpoint();
  if (!endpoint.ok()) return std::move(endpoint).error();
  auto line = core::encode_request(endpoint->token, std::nullopt, core::command_desktop(method, params));
  if (!line.ok()) return std::move(line).error();
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::strncpy(to.sun_path, endpoint->path.c_str(), sizeof to.sun_path - 1);
  std::string reply;
  if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(s, line->data(), line->size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line->size())) {
    char buf[64 * 1024];
    for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) reply.append(buf, size_t(n));
  }
  ::close(s);
  if (!reply.starts_with("{\"ok\":true,\"text\":")) return base::Error("not a text reply: " + reply.substr(0, 40));
  if (reply.ends_with('\n')) reply.pop_back();
  auto decoded = core::decode_reply(std::move(reply));
  if (!decoded.ok()) return std::move(decoded).error();
  return std::move(decoded->text);
}

// A first snapshot of a long thread whose texts hold every character JSON
// escapes, read the desktop's way (the unescaped "json" reply) and the way
// an older client reads it ("text"): both mirrors hold every item and field
// exactly as the thread was saved.
TEST_F(MirrorOfAService, AFirstSnapshotKeepsEveryItemInBothReplyForms) {
  constexpr uint64_t kId = 9002;
  core::Thread saved = core::feed_testing::thread_with(kId, 0);
  saved.title = "quotes \" and \\ and }\n";
  const std::string odd = "\"q\" \\b\\ }{ ][ \n\r\t \x01\x1f é ✓ 😀 </script>";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0: saved.items.push_back(core::ChatItem(core::AssistantItem{"answer " + n + odd})); break;
      case 1: saved.items.push_back(core::ChatItem(core::ThinkingItem{odd + n})); break;
      case 2: {
        core::ToolItem tool;
        tool.id = "call-" + n;
        tool.title = "run " + n;
        tool.detail = odd;
        tool.output = std::string(300, 'x') + n;
        tool.status = core::ToolStatus::Done;
        saved.items.push_back(core::ChatItem(std::move(tool)));
        break;
      }
      default: saved.items.push_back(core::ChatItem(core::ErrorItem{n + odd})); break;
    }
  }
  auto created = save_new_thread(saved);
  ASSERT_TRUE(created.ok()) << created.error().full();

  auto unescaped = desktop_call("snapshot", json(R"({"deltas":true})"));
  ASSERT_TRUE(unescaped.ok()) << unescaped.error().full();
  auto as_text = text_form_call("snapshot", json(R"({"deltas":true})"));
  ASSERT_TRUE(as_text.ok()) << as_text.error().full();
  for (const std::string* reply : {&*unescaped, &*as_text}) {
    HubMirror mirror;
    ASSERT_EQ(apply_hub_snapshot_text(mirror, *reply, {}).outcome, MirrorUpdate::Outcome::Applied);
    const core::Thread* got = mirror_thread(mirror.state, kId);
    ASSERT_NE(got, nullptr);
    const std::vector<core::ChatItem> items = mirror_whole_items(mirror.state, *got);
    ASSERT_EQ(items.size(), saved.items.size());
    for (size_t i = 0; i < saved.items.size(); ++i) ASSERT_EQ(items[i], saved.items[i]) << "item " << i;
    EXPECT_EQ(got->title, saved.title);
    EXPECT_EQ(thread_text(mirror.state, kId), codec::to_json(saved).value());
  }
  EXPECT_FALSE(serve.exited()) << serve.err();
}

}  // namespace
}  // namespace mirvane::desktop
