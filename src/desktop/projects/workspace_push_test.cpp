/*
 * Tests the pusher without threads or a device: a recording send function holds back the answers,
 * and the test gives them in the order it needs. Notices and change signals are checked after each
 * one.
 */
#include "desktop/projects/workspace_push.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

// Keeps each record with its unanswered callback at the same index. The function from send() holds
// this, so a Sends has to outlive the pusher using it.
struct Sends {
  WorkspacePusher::Send send() {
    return [this](core::Workspace ws, std::function<void(base::Status)> done) {
      sent.push_back(ws);
      answers.push_back(std::move(done));
    };
  }
  std::vector<core::Workspace> sent;
  std::deque<std::function<void(base::Status)>> answers;
};

core::Workspace on_box(std::string title) {
  core::Workspace ws;
  ws.id = "wb";
  ws.title = std::move(title);
  ws.device = "ssh:box";
  ws.device_name = "box";
  return ws;
}

TEST(WorkspacePusher, AFailureIsShownUntilTheLatestPushOfThatWorkspaceGoesThrough) {
  Sends s;
  // Captured by reference below, so the test can change or remove the record that Retry finds.
  std::optional<core::Workspace> current = on_box("now");
  WorkspacePusher pusher(s.send(), [&](const std::string&) { return current; });
  int changes = 0;
  pusher.changed.connect([&] { ++changes; });

  core::Workspace here = on_box("here");
  here.device.reset();
  pusher.push(here);
  EXPECT_TRUE(s.sent.empty());

  pusher.push(on_box("first"));
  pusher.push(on_box("second"));
  ASSERT_EQ(s.sent.size(), 2u);
  // The older push's answer no longer counts.
  s.answers[0](base::Error("refused"));
  EXPECT_EQ(pusher.notice(), std::nullopt);
  s.answers[1](base::Error("connection refused"));
  EXPECT_EQ(pusher.notice(), "Could not update the workspace on box: connection refused");
  EXPECT_EQ(pusher.notice_workspace(), "wb");
  // One signal for two answers: the outdated one changed nothing.
  EXPECT_EQ(changes, 1);

  // Retry sends the record as it is now; its success clears the notice.
  pusher.retry("wb");
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(s.sent[2].title, "now");
  s.answers[2](base::ok_status());
  EXPECT_EQ(pusher.notice(), std::nullopt);
  EXPECT_EQ(changes, 2);

  // A workspace gone meanwhile leaves nothing to retry.
  pusher.push(on_box("again"));
  s.answers[3](base::Error("down"));
  current.reset();
  pusher.retry("wb");
  // Still the four sends first, second, now and again: this retry sent nothing and dropped the
  // failure itself.
  EXPECT_EQ(s.sent.size(), 4u);
  EXPECT_EQ(pusher.notice(), std::nullopt);
}

TEST(WorkspacePusher, TheDeviceGetsTheRecordAsItsOwn) {
  base::codec::Value params = workspace_put_params(on_box("t"));
  const base::codec::Value* ws = params.find("workspace");
  ASSERT_NE(ws, nullptr);
  // The key has to be present and null; a key left out would not tell the device to clear it.
  EXPECT_TRUE(ws->find("device")->is_null());
  EXPECT_TRUE(ws->find("device_name")->is_null());
  EXPECT_EQ(ws->find("id")->as_string(), "wb");
}

}  // namespace
}  // namespace mirvane::desktop
