// Every card type in one reply of a real agent: Claude Code on the scripted
// model server answers with a choice, secret, carousel, form, table, chart,
// map and widget card. The desktop's conversation draws each, and the
// answers given in the window (the form, the secrets, the choice) are the
// thread's next user messages, which the agent's next turns answer; the
// secrets land in the project's `.env`, readable only by the user.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <sys/stat.h>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

using testing::json_text;

std::string fenced(const std::string& card) { return "```mirvane-ui\n" + card + "\n```\n"; }

// The first shown widget whose object name matches `pattern`.
template <class W = QWidget>
W* shown_widget(QWidget* window, const QString& pattern) {
  const QRegularExpression re(pattern);
  for (W* w : window->findChildren<W*>(re))
    if (w->isVisible()) return w;
  return nullptr;
}

class CardTypes : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    const std::string reply =
        "Here is everything at once.\n" +
        fenced(R"({"type":"choice","questions":[{"prompt":"Which cache?","options":["Redis","None"]}]})") +
        fenced(R"({"type":"secret","fields":[{"key":"API_KEY","label":"API key"}]})") +
        fenced(R"({"type":"carousel","items":[{"author_name":"north wind","body":"one"},{"body":"two"}]})") +
        fenced(R"({"type":"form","title":"Deploy","fields":[{"name":"region","kind":"select",)"
               R"("options":["us","eu"],"required":true}]})") +
        fenced(R"({"type":"table","title":"Sizes","columns":["n","name"],"rows":[["10","b"],["9","a"],["100","c"]]})") +
        fenced(R"({"type":"chart","labels":["a","b"],"series":[{"name":"Sales","values":[1.5,12.34]}],"unit":"k"})") +
        fenced(R"({"type":"map","title":"Offices","markers":[{"lat":48.8566,"lng":2.3522,"name":"Paris"}]})") +
        fenced(R"({"type":"widget","title":"Status page","html":"<b>all green</b>"})");
    // Only the last reply's cards take answers: the next two cards come
    // one reply each.
    const std::string secrets =
        "Deploying to eu. Now the key:\n" + fenced(R"({"type":"secret","fields":[{"key":"API_KEY","label":"API key"}]})");
    const std::string choice =
        "The key is in place.\n" +
        fenced(R"({"type":"choice","questions":[{"prompt":"Which cache?","options":["Redis","None"]}]})");
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "show every card", "steps": [{"text": )js" + json_text(reply) + R"js(}]},
      {"match": "region (region): eu", "steps": [{"text": )js" + json_text(secrets) + R"js(}]},
      {"match": "Saved secrets locally", "steps": [{"text": )js" + json_text(choice) + R"js(}]},
      {"match": "Redis", "steps": [{"text": "Redis it is."}]}]})js"));
  }
};

TEST_F(CardTypes, AReplyWithEveryCardTypeIsDrawnAndItsAnswersReachTheAgent) {
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop desktop(work);
  desktop.window()->resize(1400, 1000);
  ASSERT_TRUE(desktop.ready_to_chat("claude")) << serve->err();
  auto [window, composer, input, conversation] = desktop.chat;

  QTest::keyClicks(input, "show every card");
  QTest::keyClick(input, Qt::Key_Return);
  const char* kinds[] = {"choice", "secret", "carousel", "form", "table", "chart", "map", "widget"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(testing::ui_eventually([&] {
      return shown_widget(window, QStringLiteral("^%1-card-[0-9]+$").arg(kind)) != nullptr;
    }, std::chrono::seconds(180))) << serve->err();
  }
  ASSERT_TRUE(composer->model().context().thread);
  const std::string id = std::to_string(*composer->model().context().thread);
  // Cards take answers once the turn is over.
  QAbstractButton* eu = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    eu = nullptr;
    for (auto* b : window->findChildren<QAbstractButton*>(QRegularExpression("^form-opt-[0-9]+$")))
      if (b->isVisible() && b->isEnabled() && b->accessibleName() == "eu") eu = b;
    return eu != nullptr;
  }, std::chrono::seconds(180))) << serve->err();
  testing::save_shot(window, "cards-every-type");

  // The table sorts by a heading, in place.
  auto* heading = shown_widget<QAbstractButton>(window, QStringLiteral("^table-col-[0-9]+$"));
  ASSERT_NE(heading, nullptr);
  heading->click();  // the card is drawn again: the button may go
  ASSERT_TRUE(testing::ui_eventually([&] {
    for (auto* b : window->findChildren<QAbstractButton*>(QRegularExpression("^table-col-[0-9]+$")))
      if (b->isVisible() && b->accessibleName().endsWith(QStringLiteral(" \u2191"))) return true;
    return false;
  }));
  // The form: pick "eu", submit; the agent's next turn has the answer.
  eu->click();  // the card is drawn again
  QAbstractButton* submit = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    submit = shown_widget<QAbstractButton>(window, QStringLiteral("^form-submit-[0-9]+$"));
    return submit && submit->isEnabled();
  }));
  submit->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "Deploying to eu."); },
                                     std::chrono::seconds(180)))
      << serve->err() << mirvane({"show", id}).out;
  EXPECT_NE(shown_widget(window, QStringLiteral("^form-submitted$")), nullptr);

  // The secrets: written to the project's .env, then told to the agent.
  // Once that turn is over.
  QLineEdit* key = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    key = nullptr;
    for (auto* e : window->findChildren<QLineEdit*>(QRegularExpression("^secret-input:API_KEY$")))
      if (e->isVisible() && e->isEnabled()) key = e;
    return key != nullptr;
  }, std::chrono::seconds(180)));
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  QTest::keyClicks(key, "sk-test-123");
  QAbstractButton* save = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    save = shown_widget<QAbstractButton>(window, QStringLiteral("^secret-save-[0-9]+$"));
    return save && save->isEnabled();
  }));
  save->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "The key is in place."); },
                                     std::chrono::seconds(180)))
      << serve->err() << mirvane({"show", id}).out;
  auto env = base::read_file(work / ".env");
  ASSERT_TRUE(env.ok()) << env.error().full();
  EXPECT_EQ(*env, "API_KEY=sk-test-123\n");
  struct stat st {};
  ASSERT_EQ(::stat((work / ".env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(mirvane({"show", id}).out.find("sk-test-123"), std::string::npos) << "the value stays out of the thread";

  // The choice.
  QAbstractButton* redis = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    redis = nullptr;
    for (auto* b : window->findChildren<QAbstractButton*>(QRegularExpression("^choice-opt-[0-9]+$")))
      if (b->isVisible() && b->isEnabled() && b->accessibleName() == "Redis") redis = b;
    return redis != nullptr;
  }, std::chrono::seconds(180)));
  redis->click();
  ASSERT_TRUE(testing::ui_eventually([&] { return conversation_shows(conversation, "Redis it is."); },
                                     std::chrono::seconds(180)))
      << serve->err() << mirvane({"show", id}).out;

  testing::save_shot(window, "cards-answered");

  // The thread holds the three answers as user messages, in order.
  const std::string shown = mirvane({"show", id}).out;
  const auto form_at = shown.find("region (region): eu");
  const auto secrets_at = shown.find("Saved secrets locally to `.env` (keys: API_KEY)");
  const auto choice_at = shown.find("Redis", secrets_at == std::string::npos ? 0 : secrets_at);
  ASSERT_NE(form_at, std::string::npos) << shown;
  ASSERT_NE(secrets_at, std::string::npos) << shown;
  ASSERT_NE(choice_at, std::string::npos) << shown;
  EXPECT_LT(form_at, secrets_at);
}

}  // namespace
}  // namespace mirvane::desktop
