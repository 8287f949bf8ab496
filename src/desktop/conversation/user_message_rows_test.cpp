// The user's messages in the transcript: the divider above them, the
// marker of the scheduled task that sent them, their pictures, their
// bubble and their Copy and Resend buttons, driven by clicks.
#include "desktop/conversation/conversation_view.h"

#include "core/model/threads/labels.h"
#include "desktop/conversation/conversation_testing.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Makes a user message with every field the row reads set by the caller, so each test case states
// its inputs in one line.
core::ChatItem message(std::string text, std::vector<std::filesystem::path> images, bool fresh,
                       std::optional<uint64_t> at, std::optional<std::string> task) {
  core::UserMessage m;
  m.text = std::move(text);
  m.images = std::move(images);
  m.fresh = fresh;
  m.at = at;
  m.task = std::move(task);
  return core::ChatItem(std::move(m));
}

// Gives "none" both when the widget is missing and when it has no such label, so a test can expect
// an absent part with the same comparison as a present one.
QString label_text(QWidget* w, const char* name) {
  auto* l = w ? w->findChild<QLabel*>(name) : nullptr;
  return l ? l->text() : QString("none");
}

// Shows one message at a time in a real view. The task lookup knows only "nightly", so any other
// id acts as a deleted task. The picture is written to a temporary folder that lives as long as
// the fixture, so the view can load it from disk.
class UserMessageRows : public ::testing::Test {
 protected:
  UserMessageRows() {
    view.resize(800, 600);
    view.show();
    TranscriptLookups lookups;
    lookups.task_title = [](const std::string& id) {
      return id == "nightly" ? std::optional<std::string>("Nightly build") : std::nullopt;
    };
    view.set_lookups(std::move(lookups));
    picture = (dir.path() + "/shot.png").toStdString();
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(QString::fromStdString(picture.string()));
  }
  // The message is always item 0, which is why the widget names looked up end in -0. The reply and
  // the turn end make the turn a settled one, and a new thread id each time makes every call show
  // a different thread.
  void show(core::ChatItem item) {
    core::Thread thread;
    thread.id = ++next_id;
    thread.items = {std::move(item), testing::reply("ok"), testing::turn_end()};
    view.show_thread(thread, ThreadActivity{});
  }
  QWidget* find(const char* name) { return view.findChild<QWidget*>(name); }

  // Members are built in this order and destroyed in reverse: Qt needs the application before the
  // first widget and until the last one is gone, so app must stay ahead of view.
  mirvane::testing::OffscreenApp app;
  QTemporaryDir dir;
  std::filesystem::path picture;
  ConversationView view;
  uint64_t next_id = 0;
};

// Checks which parts of the row exist for each mix of text, pictures, time, task and the fresh
// flag.
TEST_F(UserMessageRows, DividerMarkerPicturesBubbleAndActionsFollowTheMessage) {
  const uint64_t stamp = 1767000000;
  const QString time = QString::fromStdString(core::format_time_label(static_cast<int64_t>(stamp)));
  struct Case {
    const char* name;
    core::ChatItem item;
    QString divider;  // "none": no divider
    QString marker;   // "none": no marker
    bool pictures, bubble, copy, resend;
  };
  // A time of 0 counts as no time: a fresh message then reads just "New session", and a task's
  // message gets no divider. A time on its own, on a message that is neither fresh nor from a
  // task, gives no divider either.
  const Case cases[] = {
      {"fresh, no time", message("go", {}, true, std::nullopt, std::nullopt), "New session", "none", false, true, true, true},
      {"fresh, time 0", message("go", {}, true, 0, std::nullopt), "New session", "none", false, true, true, true},
      {"fresh with a time", message("go", {}, true, stamp, std::nullopt), "New session · " + time, "none", false, true,
       true, true},
      {"a task's, time 0", message("run", {}, false, 0, "nightly"), "none", "Scheduled task · Nightly build", false, true,
       true, true},
      {"a deleted task's", message("run", {}, false, stamp, "gone"), time, "Scheduled task (deleted)", false, true, true,
       true},
      {"a time alone", message("hi", {}, false, stamp, std::nullopt), "none", "none", false, true, true, true},
      {"pictures alone", message("", {picture}, false, std::nullopt, std::nullopt), "none", "none", true, false, false,
       true},
      {"nothing", message("", {}, false, std::nullopt, std::nullopt), "none", "none", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookups follow at once, without waiting, so they rely on show_thread having made the
    // rows by the time it returns.
    show(c.item);
    EXPECT_EQ(label_text(find("user-divider-0"), "divider-label"), c.divider);
    EXPECT_EQ(label_text(find("user-task-0"), "user-task-label"), c.marker);
    EXPECT_EQ(find("user-images-0") != nullptr, c.pictures);
    EXPECT_EQ(find("user-bubble-0") != nullptr, c.bubble);
    EXPECT_EQ(find("copy-user-message-0") != nullptr, c.copy);
    EXPECT_EQ(find("resend-user-message-0") != nullptr, c.resend);
  }
}

// Checks the layout of a message with both text and a picture, then waits for the picture itself
// to appear.
TEST_F(UserMessageRows, TheBubbleHoldsTheWordsAtTheRowsEndAndThePictureIsDrawn) {
  show(message("please look at this", {picture}, false, std::nullopt, std::nullopt));
  QWidget* bubble = find("user-bubble-0");
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(label_text(bubble, "user-message-0"), "please look at this");
  QWidget* row = bubble->parentWidget();
  // Widths are settled by the layout only after events have run, so the geometry is compared once
  // both are above 0.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] { return row->width() > 0 && bubble->width() > 0; }));
  // The bubble may take at most 82% of the row: in a row 700 px wide, that is 574 px.
  EXPECT_LE(bubble->width(), row->width() * 82 / 100);
  // geometry() is in the parent's coordinates, so it can be compared directly with the parent's
  // own rect.
  EXPECT_EQ(bubble->geometry().right(), row->rect().right());
  // The picture, read off the UI thread, shows in the sent message.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    // Looked up again on every try, since the rows are rebuilt when the picture has been read and
    // an earlier pointer would no longer be the shown strip.
    QWidget* strip = find("user-images-0");
    if (!strip) return false;
    for (QLabel* l : strip->findChildren<QLabel*>())
      if (!l->pixmap().isNull()) return true;
    return false;
  }));
  mirvane::testing::save_shot(&view, "user-bubble-picture");
}

// Follows both clicks through to the view's signals: the marker gives the task and device, Resend
// gives the text and the picture paths.
TEST_F(UserMessageRows, ClicksOpenTheTaskAndResendHandsBackTextAndPictures) {
  // The spies are attached before anything is shown or clicked, so no signal can be missed and the
  // counts of 1 are exact.
  QSignalSpy opened(&view, &ConversationView::open_scheduled_task);
  QSignalSpy resent(&view, &ConversationView::resend);
  show(message("run it", {picture}, false, std::nullopt, "nightly"));
  // The rows are made again once the picture was read.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    QWidget* strip = find("user-images-0");
    if (!strip) return false;
    for (QLabel* l : strip->findChildren<QLabel*>())
      if (!l->pixmap().isNull()) return true;
    return false;
  }));
  // Fetched only after the wait above, so the click goes to the marker of the rebuilt row.
  QWidget* marker = find("user-task-0");
  ASSERT_NE(marker, nullptr);
  QTest::mouseClick(marker, Qt::LeftButton);
  ASSERT_EQ(opened.count(), 1);
  EXPECT_EQ(opened[0][0].toString(), "nightly");
  // The empty device stands for this computer.
  EXPECT_EQ(opened[0][1].toString(), "");

  // The buttons show while the pointer is over the message.
  QToolButton* again = nullptr;
  // Each try fetches the group and the button afresh and moves the pointer again, because a
  // rebuild between tries would replace both widgets. The loop leaves again set to the button that
  // was found visible.
  ASSERT_TRUE(mirvane::testing::ui_eventually([&] {
    QWidget* group = find("user-message-group-0");
    again = view.findChild<QToolButton*>("resend-user-message-0");
    if (!group || !again) return false;
    // A point near the top edge, at half the width, lies inside the group whatever its height, and
    // entering the group is what reveals the buttons.
    QTest::mouseMove(group, QPoint(group->width() / 2, 4));
    return again->isVisible();
  }));
  QTest::mouseClick(again, Qt::LeftButton);
  ASSERT_EQ(resent.count(), 1);
  EXPECT_EQ(resent[0][0].toString(), "run it");
  // The signal must carry the path exactly as the message held it, as a list with one entry.
  EXPECT_EQ(resent[0][1].toStringList(), QStringList{QString::fromStdString(picture.string())});
}

}  // namespace
}  // namespace mirvane::desktop
