#include "desktop/composer/queued_prompts.h"

#include "core/model/desktop_core/action.h"
#include "desktop/composer/queued_prompts_view.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

core::PendingPrompt prompt(std::string turn, std::string text, core::PromptState state,
                           std::vector<std::filesystem::path> images = {}) {
  core::PendingPrompt p;
  p.turn_id = std::move(turn);
  p.message.text = std::move(text);
  p.message.images = std::move(images);
  p.state = std::move(state);
  return p;
}

const core::PromptState kWaiting{core::PromptState::Waiting{}};
const core::PromptState kSending{core::PromptState::Sending{}};

std::deque<core::PendingPrompt> sample_queue() {
  return {prompt("t1", "first line\r\nsecond", kWaiting),
          prompt("t2", "", kWaiting, {"/tmp/a.png", "/tmp/b.png"}),
          prompt("t3", "later", kSending),
          prompt("t4", "broken", core::PromptState{core::PromptState::Failed{"<b>offline</b>"}}),
          prompt("t5", "again", core::PromptState{core::PromptState::Failed{""}})};
}

TEST(QueuedPrompts, RowsTheirStatesAndControls) {
  const auto rows = queued_rows(sample_queue(), true);
  ASSERT_EQ(rows.size(), 5u);
  struct Want {
    std::string text, state;
    size_t images;
    std::optional<std::string> retry;
    bool steer;
  } want[] = {
      {"first line", "Queued", 0, std::nullopt, true},
      {"Image attachment", "Queued", 2, std::nullopt, false},
      {"later", "Sending…", 0, std::nullopt, false},
      {"broken", "Send failed", 0, "Retry send · <b>offline</b>", false},
      {"again", "Send failed", 0, "Retry queued message", false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].text, want[i].text);
    EXPECT_EQ(rows[i].state, want[i].state);
    EXPECT_EQ(rows[i].images, want[i].images);
    EXPECT_EQ(rows[i].retry_tooltip, want[i].retry);
    EXPECT_EQ(rows[i].steer, want[i].steer);
  }
  // Without steering no row offers it; a front that is already sending
  // leaves no steer for the waiting prompts behind it.
  for (const auto& r : queued_rows(sample_queue(), false)) EXPECT_FALSE(r.steer);
  auto sending_first = sample_queue();
  sending_first.pop_front();
  sending_first.pop_front();
  for (const auto& r : queued_rows(sending_first, true)) EXPECT_FALSE(r.steer);
}

TEST(QueuedPrompts, TheirActions) {
  auto remove = core::action_from_json_value(remove_pending_action(4, "t2"));
  ASSERT_TRUE(remove.ok());
  EXPECT_EQ(remove->kind, core::Action::Kind::RemovePending);
  EXPECT_EQ(remove->thread, 4u);
  EXPECT_EQ(remove->text, "t2");
  auto retry = core::action_from_json_value(retry_pending_action(4, "t4"));
  ASSERT_TRUE(retry.ok());
  EXPECT_EQ(retry->kind, core::Action::Kind::RetryPending);
  EXPECT_EQ(retry->text, "t4");

  const auto queue = sample_queue();
  auto steer = steer_action(&queue, 4, "t1");
  ASSERT_TRUE(steer);
  auto dispatch = core::action_from_json_value(std::move(*steer));
  ASSERT_TRUE(dispatch.ok());
  EXPECT_EQ(dispatch->kind, core::Action::Kind::Dispatch);
  EXPECT_EQ(dispatch->thread, 4u);
  EXPECT_TRUE(dispatch->flag);
  // The prompt moved on meanwhile, or the queue is gone: nothing.
  EXPECT_FALSE(steer_action(&queue, 4, "t2"));
  EXPECT_FALSE(steer_action(nullptr, 4, "t1"));
  const std::deque<core::PendingPrompt> empty;
  EXPECT_FALSE(steer_action(&empty, 4, "t1"));
}

TEST(QueuedPrompts, TheListShowsOutsideTextsPlainAndReportsItsControls) {
  testing::OffscreenApp app;
  QueuedPromptsView view;
  view.show();
  view.show_rows({});
  EXPECT_TRUE(view.isHidden());
  auto queue = sample_queue();
  queue[0].message.text = "<img src='x'> fix";
  view.show_rows(queued_rows(queue, true));
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(view.objectName(), "pending-prompts");
  const auto texts = view.findChildren<QLabel*>("queued-prompt-text");
  ASSERT_EQ(texts.size(), 5);
  EXPECT_EQ(texts[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(texts[0]->text(), "<img src='x'> fix");
  const auto steers = view.findChildren<QToolButton*>("steer-prompt");
  ASSERT_EQ(steers.size(), 1);
  EXPECT_EQ(steers[0]->text(), "Steer");
  const auto retries = view.findChildren<QToolButton*>("retry-prompt");
  ASSERT_EQ(retries.size(), 2);
  EXPECT_EQ(retries[0]->toolTip(), "<p>Retry send · &lt;b&gt;offline&lt;/b&gt;</p>");
  ASSERT_EQ(view.findChildren<QToolButton*>("remove-prompt").size(), 5);
  view.resize(560, 160);
  testing::save_shot(&view, "composer-queued-prompts");

  QSignalSpy steer(&view, &QueuedPromptsView::steer);
  QSignalSpy retry(&view, &QueuedPromptsView::retry);
  QSignalSpy remove(&view, &QueuedPromptsView::remove);
  steers[0]->click();
  retries[1]->click();
  view.findChildren<QToolButton*>("remove-prompt")[1]->click();
  ASSERT_EQ(steer.count(), 1);
  EXPECT_EQ(steer[0][0].toString(), "t1");
  ASSERT_EQ(retry.count(), 1);
  EXPECT_EQ(retry[0][0].toString(), "t5");
  ASSERT_EQ(remove.count(), 1);
  EXPECT_EQ(remove[0][0].toString(), "t2");
}

}  // namespace
}  // namespace mirvane::desktop
