/*
 * Tests the queued prompts at three levels: the rows computed from a queue, the action values
 * parsed back by the core, and the widget list with real clicks. One sample queue feeds all three
 * tests, so its order and its turn ids t1 to t7 are relied on by index throughout. The widget test
 * changes single prompts of that queue, passes the rows from queued_rows to the view, and finds
 * the resulting widgets by object name.
 */
#include "desktop/composer/queued_prompts.h"

#include "core/model/desktop_core/action.h"
#include "desktop/composer/queued_prompts_view.h"
#include "base/files.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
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

// The flag is what separates these two: queued_rows shows an accepted prompt as "Queued" when it
// is true and as "Sending…" when it is false, and offers no control for either.
const core::PromptState kTaken{core::PromptAccepted{true}};
const core::PromptState kAccepted{core::PromptAccepted{false}};

// Covers each branch of queued_rows. t1 has a "\r\n" to strip, t2 has images but no text, t4 fails
// with markup in its reason and t5 without a reason. t6 starts with a newline, so its first line
// is empty, and its five files exceed the three thumbnails. New prompts belong at the end, with a
// matching entry in the table below, or the indexes in the tests shift.
std::deque<core::PendingPrompt> sample_queue() {
  return {prompt("t1", "first line\r\nsecond", kWaiting),
          prompt("t2", "", kWaiting, {"/tmp/a.png", "/tmp/b.png"}),
          prompt("t3", "later", kSending),
          prompt("t4", "broken", core::PromptState{core::PromptState::Failed{"<b>offline</b>"}}),
          prompt("t5", "again", core::PromptState{core::PromptState::Failed{""}}),
          prompt("t6", "\nbelow the line", kTaken, {"/i/1.png", "/i/2.pdf", "/i/3.jpg", "/i/4.png", "/i/5.gif"}),
          prompt("t7", "on its way", kAccepted)};
}

TEST(QueuedPrompts, RowsTheirStatesAndControls) {
  const auto rows = queued_rows(sample_queue(), true);
  ASSERT_EQ(rows.size(), 7u);
  struct Want {
    std::string text, state;
    size_t thumbnails, more;
    std::optional<std::string> retry;
    bool steer, remove;
  } want[] = {
      {"first line", "Queued", 0, 0, std::nullopt, true, true},
      {"Image attachment", "Queued", 2, 0, std::nullopt, false, true},
      {"later", "Sending…", 0, 0, std::nullopt, false, false},
      {"broken", "Send failed", 0, 0, "Retry send · <b>offline</b>", false, true},
      {"again", "Send failed", 0, 0, "Retry queued message", false, true},
      // Taken into the agent's own queue: still "Queued", but on its way.
      {"Image attachment", "Queued", 3, 2, std::nullopt, false, false},
      {"on its way", "Sending…", 0, 0, std::nullopt, false, false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    // Adds the row index to a failure message, since the expectations are the same lines for each
    // row.
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].text, want[i].text);
    EXPECT_EQ(rows[i].state, want[i].state);
    EXPECT_EQ(rows[i].thumbnails.size(), want[i].thumbnails);
    EXPECT_EQ(rows[i].more, want[i].more);
    EXPECT_EQ(rows[i].retry_tooltip, want[i].retry);
    EXPECT_EQ(rows[i].steer, want[i].steer);
    EXPECT_EQ(rows[i].remove, want[i].remove);
  }
  // The counts above would also pass with the wrong files; this pins down that the first three are
  // kept, in order.
  EXPECT_EQ(rows[5].thumbnails, (std::vector<std::filesystem::path>{"/i/1.png", "/i/2.pdf", "/i/3.jpg"}));
  // Without steering no row offers it; a front that is already sending
  // leaves no steer for the waiting prompts behind it.
  for (const auto& r : queued_rows(sample_queue(), false)) EXPECT_FALSE(r.steer);
  auto sending_first = sample_queue();
  sending_first.pop_front();
  sending_first.pop_front();
  for (const auto& r : queued_rows(sending_first, true)) EXPECT_FALSE(r.steer);
}

TEST(QueuedPrompts, TheirActions) {
  // Parsing with the core's own function checks that the built value has the shape its receiver
  // accepts, not merely that it matches a literal written here.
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
  // The flag is the `true` in the second place of the Dispatch pair, where the other two actions
  // carry the turn id.
  EXPECT_TRUE(dispatch->flag);
  // The prompt moved on meanwhile, or the queue is gone: nothing.
  EXPECT_FALSE(steer_action(&queue, 4, "t2"));
  EXPECT_FALSE(steer_action(nullptr, 4, "t1"));
  const std::deque<core::PendingPrompt> empty;
  EXPECT_FALSE(steer_action(&empty, 4, "t1"));
}

TEST(QueuedPrompts, TheListShowsOutsideTextsPlainAndReportsItsControls) {
  // Qt widgets need an application object for their whole life, so it is declared before the views
  // and destroyed after them.
  testing::OffscreenApp app;
  testing::TempDir dir;
  // Real pictures for the thumbnails, and a document among them.
  std::vector<std::filesystem::path> files;
  for (const char* name : {"one.png", "notes.pdf", "two.png", "three.png", "four.png"}) {
    files.push_back(dir.path() / name);
    // Twice as wide as high, so a square thumbnail can only be filled by cropping the sides.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    if (std::string_view(name).ends_with(".png"))
      ASSERT_TRUE(picture.save(QString::fromStdString(files.back().string())));
    else
      ASSERT_TRUE(base::write_file_atomic(files.back(), "%PDF-1.4").ok());
  }
  // The views keep a reference to this cache, so it has to be declared before them and outlive
  // them.
  SvgRenderCache renders;
  QueuedPromptsView view(renders);
  view.resize(560, 160);
  view.show();
  // The view's stored rows are empty at first as well, so this call takes the early return in
  // show_rows. It passes only because visibility is set before the rows are compared.
  view.show_rows({});
  EXPECT_TRUE(view.isHidden());
  auto queue = sample_queue();
  queue[0].message.text = "<img src='x'> fix";
  // The order matters: one.png, notes.pdf and two.png are the first three, so the row must show
  // two pictures and one file glyph, with two files left over.
  queue[5].message.images = files;
  view.show_rows(queued_rows(queue, true));
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(view.objectName(), "pending-prompts");
  const auto rows = view.findChildren<QWidget*>("queued-prompt");
  ASSERT_EQ(rows.size(), 7);
  const auto texts = view.findChildren<QLabel*>("queued-prompt-text");
  ASSERT_EQ(texts.size(), 7);
  // The label shortens its text to the width it has, so the comparison below has to wait until the
  // layout has given it room for the full text.
  ASSERT_TRUE(testing::ui_eventually([&] { return texts[0]->width() > 100; }));
  EXPECT_EQ(texts[0]->textFormat(), Qt::PlainText);
  EXPECT_EQ(texts[0]->text(), "<img src='x'> fix");
  EXPECT_EQ(texts[5]->text(), "Image attachment");
  // Three thumbnails (the document as its glyph) and "+2" for the rest.
  EXPECT_EQ(rows[5]->findChildren<QLabel*>("queued-prompt-thumbnail").size(), 2);
  EXPECT_EQ(rows[5]->findChildren<QLabel*>("queued-prompt-file").size(), 1);
  ASSERT_NE(rows[5]->findChild<QLabel*>("queued-prompt-more"), nullptr);
  EXPECT_EQ(rows[5]->findChild<QLabel*>("queued-prompt-more")->text(), "+2");
  const QLabel* thumb = rows[5]->findChild<QLabel*>("queued-prompt-thumbnail");
  // The size is in logical pixels and stays 24 whatever the screen's pixel ratio; only the pixmap
  // inside grows with it.
  EXPECT_EQ(thumb->size(), QSize(24, 24));
  EXPECT_FALSE(thumb->pixmap().isNull());
  {
    QueuedPromptsView one(renders);
    one.resize(560, 40);
    one.show();
    one.show_rows(queued_rows({queue[5]}, false));
    testing::save_shot(&one, "composer-queued-prompt-thumbnails");
  }
  // A long first line stays on one line, cut at its end.
  queue[6].message.text = std::string(400, 'w') + " end";
  view.show_rows(queued_rows(queue, true));
  // One changed row makes show_rows rebuild the whole list, so the labels found earlier no longer
  // exist and have to be looked up again.
  const auto cut = view.findChildren<QLabel*>("queued-prompt-text");
  ASSERT_EQ(cut.size(), 7);
  // The cut happens when the label is resized, which follows the rebuild only once the layout has
  // run.
  ASSERT_TRUE(testing::ui_eventually([&] { return cut[6]->text().endsWith(QString::fromUtf8("\u2026")); }));
  EXPECT_LE(cut[6]->sizeHint().width(), view.width());

  const auto steers = view.findChildren<QToolButton*>("steer-prompt");
  ASSERT_EQ(steers.size(), 1);
  EXPECT_EQ(steers[0]->text(), "Steer");
  const auto retries = view.findChildren<QToolButton*>("retry-prompt");
  ASSERT_EQ(retries.size(), 2);
  // The reason "<b>offline</b>" arrives escaped inside the paragraph, so the tooltip displays the
  // tags as characters and not as bold text.
  EXPECT_EQ(retries[0]->toolTip(), "<p>Retry send · &lt;b&gt;offline&lt;/b&gt;</p>");
  // Nothing to take back from a prompt on its way: rows 3, 6 and 7.
  ASSERT_EQ(view.findChildren<QToolButton*>("remove-prompt").size(), 4);
  for (int i : {2, 5, 6}) EXPECT_TRUE(view.findChildren<QWidget*>("queued-prompt")[i]->findChildren<QToolButton*>().empty()) << i;
  testing::save_shot(&view, "composer-queued-prompts");

  QSignalSpy steer(&view, &QueuedPromptsView::steer);
  QSignalSpy retry(&view, &QueuedPromptsView::retry);
  QSignalSpy remove(&view, &QueuedPromptsView::remove);
  // Only the spies listen to the signals, so no click changes the list and the buttons found above
  // stay valid.
  QTest::mouseClick(steers[0], Qt::LeftButton);
  QTest::mouseClick(retries[1], Qt::LeftButton);
  // Four rows can be removed, t1, t2, t4 and t5 in that order, so index 1 is t2. Likewise the
  // second retry button belongs to t5.
  QTest::mouseClick(view.findChildren<QToolButton*>("remove-prompt")[1], Qt::LeftButton);
  ASSERT_EQ(steer.count(), 1);
  EXPECT_EQ(steer[0][0].toString(), "t1");
  ASSERT_EQ(retry.count(), 1);
  EXPECT_EQ(retry[0][0].toString(), "t5");
  ASSERT_EQ(remove.count(), 1);
  EXPECT_EQ(remove[0][0].toString(), "t2");
}

}  // namespace
}  // namespace mirvane::desktop
