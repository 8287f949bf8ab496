// Cards answered in the window reach a real agent: Claude Code on the
// scripted model server asks a choice question in plain text, then with a
// choice card of its own; each click in the desktop's conversation is the
// thread's next user message, the agent's next turn answers it, and the
// service's transcript holds both answers.
#include "agent_serve.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/shell/serve_desktop_testing.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace mirvane::desktop {
namespace {

// The enabled option button of a choice card that reads `text`.
QPushButton* choice_option(QWidget* window, const QString& text) {
  static const QRegularExpression ids(QStringLiteral("^choice-opt-[0-9]+$"));
  for (QPushButton* b : window->findChildren<QPushButton*>(ids))
    if (b->accessibleName() == text && b->isEnabled() && b->isVisible()) return b;
  return nullptr;
}

class CardAnswers : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    const std::string card =
        R"(Next, the cache.\n```mirvane-ui\n{\"type\":\"choice\",\"questions\":[{\"prompt\":\"Which cache?\",)"
        R"(\"options\":[\"Redis\",\"None\"]}]}\n```)";
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "plan the service", "steps": [{"text": "Which database should we use?\n1. Postgres\n2. SQLite"}]},
      {"match": "Postgres", "steps": [{"text": ")js" + card + R"js("}]},
      {"match": "Redis", "steps": [{"text": "Postgres with Redis it is."}]}]})js"));
  }
};

TEST_F(CardAnswers, APlainQuestionAndAChoiceCardAreAnsweredInTheWindow) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop desktop;
  ASSERT_TRUE(desktop.ready_to_chat("claude")) << serve->err();
  auto [window, composer, input, conversation] = desktop.chat;

  QTest::keyClicks(input, "plan the service");
  QTest::keyClick(input, Qt::Key_Return);
  // The question's list is a card once the turn has ended.
  QPushButton* postgres = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    postgres = choice_option(window, "Postgres");
    return postgres != nullptr;
  }, std::chrono::seconds(180))) << serve->err();
  ASSERT_TRUE(composer->model().context().thread);
  const uint64_t id = *composer->model().context().thread;
  postgres->click();

  QPushButton* redis = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    redis = choice_option(window, "Redis");
    return redis != nullptr;
  }, std::chrono::seconds(180))) << serve->err() << mirvane({"show", std::to_string(id)}).out;
  EXPECT_TRUE(conversation_shows(conversation, "Next, the cache."));
  redis->click();
  ASSERT_TRUE(testing::ui_eventually([&] {
    return conversation_shows(conversation, "Postgres with Redis it is.");
  }, std::chrono::seconds(180))) << serve->err() << mirvane({"show", std::to_string(id)}).out;

  // Both answers are the thread's user messages at the service.
  const std::string shown = mirvane({"show", std::to_string(id)}).out;
  const size_t first = shown.find("\u203a [1] Postgres");
  const size_t second = shown.find("\u203a [1] Redis");
  EXPECT_NE(first, std::string::npos) << shown;
  EXPECT_NE(second, std::string::npos) << shown;
  EXPECT_LT(first, second) << shown;
  // An answered card takes no second answer.
  EXPECT_EQ(choice_option(window, "Postgres"), nullptr);
  EXPECT_EQ(choice_option(window, "Redis"), nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
