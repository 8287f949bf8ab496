// Resend of a sent message against a real `mirvane serve` whose Claude
// Code runs on the scripted model server: a picture pasted into the
// composer goes out with its prompt; Resend on that message puts the text
// and the picture back in place of a draft, and sending again brings both
// to the service. The shell runs in this process on Qt's offscreen
// platform, driven by clicks and keys on its widgets.
#include "agent_serve.h"
#include "core/links/service_ctl/service_command.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/workspace.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <string>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

class ComposerResend : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "describe the picture", "repeat": true, "steps": [{"text": "A red square."}]}]})js"));
  }

  // The pictures of the user messages of thread `id`, as the service holds them.
  std::vector<std::vector<std::string>> sent_pictures(uint64_t id) const {
    std::vector<std::vector<std::string>> out;
    for (const base::codec::Value& m : items_of(shown(id), "User")) {
      std::vector<std::string> files;
      if (const base::codec::Value* images = m.find("images"); images && images->is_array())
        for (const auto& f : images->as_array())
          if (f.is_string()) files.push_back(f.as_string());
      out.push_back(std::move(files));
    }
    return out;
  }
};

TEST_F(ComposerResend, ResendPutsTheTextAndPicturesBackAndTheyReachTheService) {
  ASSERT_TRUE(attached_to_service());

  ServeApp app;
  ServeDesktop desktop(work);
  ASSERT_EQ(desktop.shell->windows().windows().size(), 1u);
  ASSERT_TRUE(desktop.ready_to_chat("claude")) << serve->err();
  auto [window, composer, input, conversation] = desktop.chat;

  // A picture file pasted into the composer is attached.
  const fs::path picture = root.path() / "square.png";
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(picture.string()))});
  QGuiApplication::clipboard()->setMimeData(mime);
  QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(composer->model().attachments(), std::vector<fs::path>{picture});

  QTest::keyClicks(input, "describe the picture");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "A red square."); },
                                     std::chrono::seconds(180)))
      << serve->err();
  ASSERT_TRUE(composer->model().context().thread);
  const uint64_t id = *composer->model().context().thread;
  EXPECT_TRUE(composer->model().attachments().empty());
  EXPECT_EQ(sent_pictures(id), (std::vector<std::vector<std::string>>{{picture.string()}}));

  // A draft is replaced by the message, its picture attached again.
  QTest::keyClicks(input, "a draft");
  QWidget* group = nullptr;
  QToolButton* again = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    group = conversation->findChild<QWidget*>("user-message-group-0");
    again = conversation->findChild<QToolButton*>("resend-user-message-0");
    if (!group || !again) return false;
    QTest::mouseMove(group, QPoint(group->width() / 2, group->height() / 2));
    return again->isVisible();
  }));
  QTest::mouseClick(again, Qt::LeftButton);
  EXPECT_EQ(input->toPlainText(), "describe the picture");
  EXPECT_EQ(composer->model().attachments(), std::vector<fs::path>{picture});
  EXPECT_TRUE(input->hasFocus());

  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return sent_pictures(id).size() == 2; }, std::chrono::seconds(180)))
      << serve->err();
  EXPECT_EQ(sent_pictures(id), (std::vector<std::vector<std::string>>{{picture.string()}, {picture.string()}}));
  // What was sent leaves the composer once the service took it.
  EXPECT_TRUE(testing::ui_eventually([&] { return composer->model().attachments().empty(); }));
}

}  // namespace
}  // namespace mirvane::desktop
