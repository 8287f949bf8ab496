/*
 * Drives real card widgets in an offscreen window, mostly through the `Cards` harness, and checks
 * what they show, send, copy and write. The harness holds jobs and posted results in queues, so a
 * test can look at a card before, between and after the steps of a picture or a save, and
 * `run_all` lets them finish. Widgets are found by object names with numbers worked out from the
 * card key, so the arithmetic in the tests follows the naming of the views. Copy marks end on real
 * timers, which is why those checks poll with `eventually`.
 */
#include "desktop/cards/views/card_views.h"

#include "core/model/i18n/i18n.h"
#include "core/model/ui_cards/card_text.h"
#include "core/model/images/svg_png_cache.h"
#include "desktop/cards/views/table_rows.h"
#include "desktop/kit/kit_icons.h"
#include "eventually.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"
#include "held_queues.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>

namespace mirvane::desktop {
namespace {

using testing::eventually;

using Queues = mirvane::testing::HeldQueues;

struct Opened {
  std::string title, thread;
};

// A window with a column of cards and a host that records what the cards ask of it. The host
// callbacks read the public fields when called, so a test can change `busy` or `workspace` at any
// moment after construction.
class Cards {
 public:
  using RenderFile = std::function<std::optional<std::filesystem::path>(const std::string&, float)>;
  explicit Cards(const std::string& theme = "daylight", bool dark = false, RenderFile render = nullptr) {
    CardViewsSetup setup;
    setup.theme = build_theme(theme, dark, Typography{});
    // The cards' window gets the theme's colours, so the parts a card leaves unpainted match the
    // theme in the saved shots.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, to_qcolor(setup.theme.slot(ThemeSlot::WindowBackground)));
    palette.setColor(QPalette::WindowText, to_qcolor(setup.theme.slot(ThemeSlot::Text)));
    palette.setColor(QPalette::Base, to_qcolor(setup.theme.slot(ThemeSlot::WindowBackground)));
    palette.setColor(QPalette::Text, to_qcolor(setup.theme.slot(ThemeSlot::Text)));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Nothing runs by itself: a job waits in `q.jobs` and its result in `q.posts` until the test
    // runs them.
    setup.runner = [this](std::function<void()> f) { q.jobs.push_back(std::move(f)); };
    setup.post = [this](std::function<void()> f) { q.posts.push_back(std::move(f)); };
    if (render) {
      // The test's function gives a file path only; `CardViews` wraps it and decodes the file.
      setup.render = std::move(render);
    } else {
      setup.render = [](const std::string& svg, float scale) { return core::cached_svg_png(svg, scale); };
    }
    setup.host.send = [this](const std::string& thread, const std::string& text) {
      // A refused message is not recorded, so `sent` holds only what the thread took.
      if (busy) return false;
      sent.emplace_back(thread, text);
      return true;
    };
    // `busy_before_write` makes this check fail while `send` would still work, which tells the two
    // questions apart.
    setup.host.can_send = [this](const std::string&) { return !busy && !busy_before_write; };
    setup.host.open_link = [this](const QString& link) { links.push_back(link); };
    setup.host.open_card = [this](const core::UiCard&, const std::string& title, const std::string& thread) {
      opened.push_back(Opened{title, thread});
    };
    setup.host.workspace = [this](const std::string&) { return workspace; };
    views = std::make_unique<CardViews>(std::move(setup), kit);
    column = new QVBoxLayout(&window);
    window.resize(640, 900);
    window.show();
  }

  // Adds a new slot at the end of the column, and older slots stay until the test deletes them.
  // Placing a key twice therefore leaves an empty slot behind. JSON that does not decode fails the
  // test and gives null.
  QWidget* place(const CardKey& key, std::string_view json, bool interactive = true,
                 const std::optional<std::string>& next = std::nullopt) {
    auto card = core::decode_ui_card(json);
    EXPECT_TRUE(card.ok()) << json;
    if (!card.ok()) return nullptr;
    QWidget* slot = views->render_ui_card(key, *card, interactive, next, &window);
    column->addWidget(slot);
    settle();
    return slot;
  }

  // Lets deferred deletions of redrawn bodies happen.
  static void settle() {
    QCoreApplication::processEvents();
    // Outside a running event loop `processEvents` leaves deferred deletions waiting. Without this
    // line, `find` could still return a widget of a body that was already replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Searches below the window, so a card kept aside without a parent is not found. Where several
  // cards share a name, `under` narrows the search to one slot.
  template <class T = QWidget>
  T* find(const QString& name, QWidget* under = nullptr) {
    return (under ? under : &window)->findChild<T*>(name);
  }

  // Calls the button's `click` directly, with no mouse and no check that it can be seen. A missing
  // or disabled button gives false, where Qt would just do nothing.
  bool click(const QString& name, QWidget* under = nullptr) {
    auto* b = find<QAbstractButton>(name, under);
    if (!b || !b->isEnabled()) return false;
    b->click();
    settle();
    return true;
  }

  bool shown(const QString& name) {
    auto* w = find(name);
    return w && w->isVisible();
  }

  bool enabled(const QString& name) {
    auto* w = find(name);
    return w && w->isEnabled();
  }

  // A label gives its text and a button its accessible name. A missing widget gives a marker text,
  // so a failed comparison says which name was not found.
  QString text(const QString& name, QWidget* under = nullptr) {
    if (auto* l = find<QLabel>(name, under)) return l->text();
    if (auto* b = find<QAbstractButton>(name, under)) return b->accessibleName();
    return QStringLiteral("<missing %1>").arg(name);
  }

  // Replaces the whole text. The assertion leaves only this helper, so the calling test goes on
  // after a failure.
  void type(const QString& name, const QString& text) {
    auto* input = find<QLineEdit>(name);
    ASSERT_NE(input, nullptr) << name.toStdString();
    input->setText(text);
    settle();
  }

  void enter(const QString& name) {
    auto* input = find<QLineEdit>(name);
    ASSERT_NE(input, nullptr) << name.toStdString();
    // Emitted directly, so it reaches the card even when the field is disabled; the form test uses
    // this to try a second submit.
    Q_EMIT input->returnPressed();
    settle();
  }

  std::vector<std::string> sent_texts() const {
    std::vector<std::string> out;
    for (const auto& [thread, text] : sent) out.push_back(text);
    return out;
  }

  // Declared first, so the application exists before `window` is built and outlives it. `views` is
  // last and therefore destroyed first, while the slots in the window still stand.
  testing::OffscreenApp app;
  KitContext kit;
  Queues q;
  bool busy = false;               // the thread refuses messages
  bool busy_before_write = false;  // refuses only the check before a write
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<QString> links;
  std::vector<Opened> opened;
  std::optional<std::filesystem::path> workspace;
  QWidget window;
  QVBoxLayout* column = nullptr;
  std::unique_ptr<CardViews> views;
};

// The number in most object names is reply × 64 + card: 1 × 64 + 2 = 66. Choice cards count reply
// × 32 + card instead, which gives 34 for the same key.
const CardKey kKey{"t1", 1, 2};  // card number 66

TEST(CardViews, RetainedWidgetKeepsTypedTextAcrossSlots) {
  Cards c;
  const char* form = R"({"type":"form","fields":[{"name":"note","kind":"text"}]})";
  QWidget* first = c.place(kKey, form);
  c.type("form-input:note", "half typed");
  QLineEdit* input = c.find<QLineEdit>("form-input:note");
  // The slot's destructor takes the card out before the row's children are deleted.
  delete first;  // the row went away; the card's widget survives
  c.place(kKey, form);
  // The same pointer, not just the same text: the input itself was kept.
  EXPECT_EQ(c.find<QLineEdit>("form-input:note"), input);
  EXPECT_EQ(input->text(), "half typed");
  // Another card at the same place gets a fresh widget.
  c.place(kKey, R"({"type":"form","fields":[{"name":"other","kind":"text"}]})");
  EXPECT_NE(c.find<QLineEdit>("form-input:other"), nullptr);
  // The cards go with their views, also those still placed in rows.
  c.views.reset();
  // The slots belong to the window and stay, while the card widgets in them are deleted with
  // `views`.
  EXPECT_EQ(c.find<QLineEdit>("form-input:other"), nullptr);
  EXPECT_NE(c.find("card-slot"), nullptr);
}

// A card whose row went away is kept aside out of every window and placed
// again in its next row: there it shows what was chosen meanwhile and
// takes clicks of the mouse, and the other cards kept aside stay out of
// the way.
TEST(CardViews, ACardPlacedAgainShowsItsChoicesAndTakesClicks) {
  Cards c;
  const char* form = R"({"type":"form","title":"Deploy","fields":[
      {"name":"region","kind":"select","options":["us","eu"],"required":true}]})";
  QWidget* first = c.place(kKey, form);
  QWidget* other = c.place(CardKey{"t1", 9, 0}, R"({"type":"widget","title":"W","html":"<b>x</b>"})");
  // Sends a mouse press and release to the button's centre, so unlike `Cards::click` it needs a
  // button that is really shown and laid out.
  auto click = [&c](const QString& name) {
    auto* b = c.find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name.toStdString();
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name.toStdString();
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    Cards::settle();
  };
  // Option ids are card × 128 + field × 16 + option: 66 × 128 + 0 + 0 = 8448, and the next option
  // is 8449.
  click(QStringLiteral("form-opt-8448"));  // "us"
  QPointer<QWidget> card = c.find("form-card-66");
  ASSERT_NE(card, nullptr);
  delete first;
  delete other;
  ASSERT_NE(card, nullptr);
  // Without a parent the card belongs to no window, so the window's focus chain does not hold it.
  EXPECT_EQ(card->parentWidget(), nullptr);
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(c.find("form-card-66"), nullptr);

  c.place(kKey, form);
  EXPECT_EQ(c.find("form-card-66"), card.data());
  EXPECT_TRUE(card->isVisible());
  auto* us = c.find<QAbstractButton>(QStringLiteral("form-opt-8448"));
  ASSERT_NE(us, nullptr);
  EXPECT_TRUE(us->isChecked());
  click(QStringLiteral("form-opt-8449"));  // "eu"
  click(QStringLiteral("form-submit-66"));
  // "us" was picked before the row went away and "eu" after; a select field holds one value, so
  // only "eu" is sent. The title heads the message, and a field without a label shows its name in
  // both places.
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"Deploy:\n- region (region): eu"});
  EXPECT_EQ(c.text("form-submitted"), "Submitted");
  // The card kept aside meanwhile comes back as it was.
  c.place(CardKey{"t1", 9, 0}, R"({"type":"widget","title":"W","html":"<b>x</b>"})");
  // Reply 9, card 0 has the number 9 × 64 + 0 = 576.
  click(QStringLiteral("widget-open-576"));
  ASSERT_EQ(c.opened.size(), 1u);
  EXPECT_EQ(c.opened[0].title, "W");
}

// The texts of a card select under the mouse: a drag over the title
// selects it and takes the focus from the field typed into, and a drag
// over a field's label selects that.
TEST(CardViews, ACardsTextsSelectUnderTheMouse) {
  Cards c;
  c.place(kKey, R"({"type":"form","title":"Deploy the service","fields":[
      {"name":"note","kind":"text","label":"Release note"}]})");
  c.type("form-input:note", "typed");
  auto* input = c.find<QLineEdit>("form-input:note");
  ASSERT_NE(input, nullptr);
  // Gives the field the focus first, so that the later check proves the drag took it away.
  input->setFocus();
  auto label_of = [&c](const QString& text) -> QLabel* {
    for (QLabel* l : c.window.findChildren<QLabel*>())
      if (l->text() == text && l->isVisible()) return l;
    return nullptr;
  };
  auto drag_over = [](QLabel* l) {
    const int y = l->height() / 2;
    // Ends the drag a few pixels past the text so the last letter is selected as well, but keeps
    // it inside the label.
    const int end = std::min(l->width() - 1, l->fontMetrics().horizontalAdvance(l->text()) + 4);
    QTest::mousePress(l, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    QTest::mouseMove(l, QPoint(end, y));
    QTest::mouseRelease(l, Qt::LeftButton, Qt::NoModifier, QPoint(end, y));
    Cards::settle();
  };
  QLabel* title = label_of(QStringLiteral("Deploy the service"));
  ASSERT_NE(title, nullptr);
  drag_over(title);
  EXPECT_EQ(title->selectedText(), QStringLiteral("Deploy the service"));
  // The label has to hold the focus for its selection to be usable from the keyboard.
  EXPECT_TRUE(title->hasFocus());
  EXPECT_EQ(input->text(), QStringLiteral("typed"));

  QLabel* field = label_of(QStringLiteral("Release note"));
  ASSERT_NE(field, nullptr);
  drag_over(field);
  EXPECT_EQ(field->selectedText(), QStringLiteral("Release note"));
}

TEST(CardViews, FormSubmitsOnceAndLocks) {
  Cards c;
  c.place(kKey, R"({"type":"form","title":"Deploy","fields":[
      {"name":"region","kind":"select","options":["us","eu"],"required":true},
      {"name":"debug","kind":"toggle","default":"y"},
      {"name":"note","kind":"text","required":false}]})");
  // The required select has no pick yet.
  EXPECT_FALSE(c.enabled("form-submit-66"));
  c.enter("form-input:note");  // Enter submits whatever the button says
  EXPECT_EQ(c.text("form-error"), "Please complete all required fields.");
  c.type("form-input:note", "x");
  EXPECT_FALSE(c.shown("form-error"));
  // Emptied again, so the optional field is left out of the message below.
  c.type("form-input:note", "");
  ASSERT_TRUE(c.click("form-opt-8448"));  // 66 × 128 + field 0 × 16 + option 0
  // The second pick replaces the first, so only "eu" is sent.
  ASSERT_TRUE(c.click("form-opt-8449"));
  EXPECT_TRUE(c.enabled("form-submit-66"));
  ASSERT_TRUE(c.click("form-submit-66"));
  // The toggle is sent though nobody touched it, and its default "y" does not count as on.
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"Deploy:\n- region (region): eu\n- debug (debug): false"});
  EXPECT_EQ(c.sent[0].first, "t1");
  EXPECT_EQ(c.text("form-submitted"), "Submitted");
  EXPECT_EQ(c.find("form-submit-66"), nullptr);
  EXPECT_FALSE(c.find<QLineEdit>("form-input:note")->isEnabled());
  // The signal is raised in spite of the disabled field, so this checks that the submitted state
  // itself stops a second message.
  c.enter("form-input:note");
  EXPECT_EQ(c.sent.size(), 1u);
}

TEST(CardViews, BusyThreadLeavesEveryCardOpenWithItsAnswers) {
  Cards c;
  c.busy = true;
  c.place(CardKey{"t1", 0, 0}, R"({"type":"form","fields":[{"name":"a","kind":"text","required":true}]})");
  c.type("form-input:a", "value");
  // The click works on a busy thread, but the send is refused: the card shows the notice, does not
  // lock and keeps its input.
  ASSERT_TRUE(c.click("form-submit-0"));
  EXPECT_NE(c.find("card-busy-notice"), nullptr);
  EXPECT_EQ(c.find("form-submitted"), nullptr);
  EXPECT_EQ(c.find<QLineEdit>("form-input:a")->text(), "value");

  c.place(CardKey{"t1", 0, 1}, R"({"type":"choice","questions":[{"prompt":"Db?","options":["SQLite","Postgres"]}]})");
  ASSERT_TRUE(c.click("choice-opt-1024"));  // (0 × 32 + 1) × 1024 + option 0
  EXPECT_EQ(c.find("choice-answered"), nullptr);
  // The pick stays marked although it was not sent.
  EXPECT_TRUE(c.find<QAbstractButton>("choice-opt-1024")->isChecked());
  EXPECT_TRUE(c.sent.empty());

  c.busy = false;
  ASSERT_TRUE(c.click("form-submit-0"));
  // A card with one single-pick question sends on the click itself, so it has no submit step here.
  // The other option can still be chosen because the refused answer did not lock the card.
  ASSERT_TRUE(c.click("choice-opt-1025"));
  // A form without a title sends its field lines with no heading.
  EXPECT_EQ(c.sent_texts(), (std::vector<std::string>{"- a (a): value", "[2] Postgres"}));
  EXPECT_EQ(c.find("card-busy-notice"), nullptr);
  EXPECT_EQ(c.text("choice-answered"), "Answered");
}

TEST(CardViews, SecretsSaveOffTheUiThreadAndClearTheirInputs) {
  testing::TempHome home;
  Cards c;
  c.workspace = home.root() / "ws";
  // The folder must exist before the save, as the target file is checked and written inside it.
  std::filesystem::create_directories(*c.workspace);
  c.place(kKey, R"({"type":"secret","fields":[{"key":"API_KEY"},{"key":"OPTIONAL","required":false}]})");
  EXPECT_EQ(c.text("secret-target"), "Target file: .env");
  EXPECT_EQ(c.find<QLineEdit>("secret-input:API_KEY")->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(c.enabled("secret-save-66"));
  // Spaces alone do not fill a required field.
  c.type("secret-input:API_KEY", "   ");
  EXPECT_FALSE(c.enabled("secret-save-66"));
  c.type("secret-input:API_KEY", " sk-123 ");

  // The thread cannot take the message: nothing is written.
  c.busy_before_write = true;
  ASSERT_TRUE(c.click("secret-save-66"));
  EXPECT_NE(c.find("card-busy-notice"), nullptr);
  // The refusal comes before a job is queued, so no file could have been written.
  EXPECT_TRUE(c.q.jobs.empty());
  EXPECT_FALSE(std::filesystem::exists(*c.workspace / ".env"));

  c.busy_before_write = false;
  ASSERT_TRUE(c.click("secret-save-66"));
  EXPECT_FALSE(c.enabled("secret-save-66"));  // one save at a time
  // The save waits in the queue and the button is off meanwhile; the file appears only after
  // `run_all`.
  ASSERT_EQ(c.q.jobs.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(*c.workspace / ".env"));
  c.q.run_all();
  Cards::settle();
  std::ifstream in(*c.workspace / ".env");
  std::stringstream file;
  file << in.rdbuf();
  // The spaces around the value are gone, and the empty optional key has no line.
  EXPECT_EQ(file.str(), "API_KEY=sk-123\n");
  struct stat st {};
  ASSERT_EQ(::stat((*c.workspace / ".env").c_str(), &st), 0);
  // Only the file's owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The message names the file and the key but leaves the value out.
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{
                                "Saved secrets locally to `.env` (keys: API_KEY). You can read them from that file."});
  EXPECT_EQ(c.text("secret-saved"), "Saved to .env");
  // A saved value does not stay in the input.
  EXPECT_EQ(c.find<QLineEdit>("secret-input:API_KEY")->text(), "");
  EXPECT_EQ(c.find("secret-save-66"), nullptr);
}

TEST(CardViews, SecretsMessageWaitsForAnIdleThreadAfterTheWrite) {
  testing::TempHome home;
  Cards c;
  c.workspace = home.root();
  c.place(kKey, R"({"type":"secret","target_env_file":"config/app.env","fields":[{"key":"TOKEN"}]})");
  EXPECT_EQ(c.text("secret-target"), "Target file: config/app.env");
  c.type("secret-input:TOKEN", "abc");
  // The thread is still idle here, so the check before the write passes and the job is queued.
  ASSERT_TRUE(c.click("secret-save-66"));
  c.busy = true;  // a turn began while the file was written
  c.q.run_all();
  Cards::settle();
  // The save makes the missing `config` folder as well.
  EXPECT_TRUE(std::filesystem::exists(home.root() / "config" / "app.env"));
  EXPECT_TRUE(c.sent.empty());
  // The file is written, so the card shows it as saved even though its message was refused.
  EXPECT_EQ(c.text("secret-saved"), "Saved to config/app.env");
  // Refused again, so the message stays pending for a later try.
  c.views->retry_pending();
  EXPECT_TRUE(c.sent.empty());
  c.busy = false;
  c.views->retry_pending();
  // The second call finds nothing pending, so the message goes out once.
  c.views->retry_pending();
  EXPECT_EQ(c.sent.size(), 1u);
}

TEST(CardViews, SecretsSavesRunOneAtATime) {
  testing::TempHome home;
  Cards c;
  c.workspace = home.root();
  c.place(CardKey{"t1", 0, 0}, R"({"type":"secret","fields":[{"key":"A"}]})");
  c.place(CardKey{"t1", 0, 1}, R"({"type":"secret","fields":[{"key":"B"}]})");
  c.type("secret-input:A", "1");
  c.type("secret-input:B", "2");
  ASSERT_TRUE(c.click("secret-save-0"));
  ASSERT_TRUE(c.click("secret-save-1"));
  EXPECT_EQ(c.q.jobs.size(), 1u);  // the second waits for the first
  // Runs the first job but not its posted result. The next save starts from that result on the UI
  // thread, so the job queue is still empty afterwards although the first file is written.
  auto job = std::move(c.q.jobs.front());
  c.q.jobs.pop_front();
  job();
  EXPECT_TRUE(c.q.jobs.empty());
  // Delivers the first result, which queues the second job, and runs that to its end as well.
  c.q.run_all();
  Cards::settle();
  std::ifstream in(home.root() / ".env");
  std::stringstream file;
  file << in.rdbuf();
  // The second save adds to the file of the first. Two saves at once could each read the file
  // before the other wrote it and lose a line.
  EXPECT_EQ(file.str(), "A=1\nB=2\n");
  EXPECT_EQ(c.sent.size(), 2u);
}

TEST(CardViews, SecretsTraversalTargetFailsOnSave) {
  testing::TempHome home;
  Cards c;
  c.workspace = home.root();
  c.place(kKey, R"({"type":"secret","target_env_file":"../x.env","fields":[{"key":"K"}]})");
  // The label falls back to the default name, but the save still checks the path the card asked
  // for and refuses it.
  EXPECT_EQ(c.text("secret-target"), "Target file: .env");
  c.type("secret-input:K", "v");
  ASSERT_TRUE(c.click("secret-save-66"));
  c.q.run_all();
  Cards::settle();
  EXPECT_EQ(c.text("secret-error"), "target_env_file cannot traverse outside the workspace");
  // A failed save keeps the input, so it can be tried again; typing then clears the error.
  EXPECT_EQ(c.find<QLineEdit>("secret-input:K")->text(), "v");
  c.type("secret-input:K", "w");
  EXPECT_FALSE(c.shown("secret-error"));
  EXPECT_TRUE(c.sent.empty());
}

TEST(CardViews, ChoiceCardAnswersWithPicksAndTypedText) {
  Cards c;
  c.place(kKey, R"({"type":"choice","title":"Stack","questions":[
      {"prompt":"Database?","options":[{"key":"A","text":"Postgres"},{"key":"B","text":"SQLite","recommended":true}]},
      {"prompt":"Cache?","multi_select":true,"options":[{"key":"A","text":"Redis"},{"key":"B","text":"None"},{"key":"C","text":"Memcached"}]}]})");
  // Choice numbers: reply × 32 + card = 34; option ids 34 × 1024 + q × 32 + o.
  const int base = 34 * 1024;
  EXPECT_EQ(c.text("choice-progress"), "0/2 selected");
  // Fills in the recommended option where a question has one. The cache question has none, so the
  // progress stops at 1/2 and submit stays off.
  ASSERT_TRUE(c.click("choice-use-rec-34"));
  EXPECT_TRUE(c.find<QAbstractButton>(QStringLiteral("choice-opt-%1").arg(base + 1))->isChecked());
  EXPECT_EQ(c.text("choice-progress"), "1/2 selected");
  EXPECT_FALSE(c.enabled("choice-submit-34"));
  // In a multi-pick question a click toggles. Options 2 and 0 are each clicked twice, so nothing
  // is picked at the end.
  for (int o : {2, 0, 2, 0}) ASSERT_TRUE(c.click(QStringLiteral("choice-opt-%1").arg(base + 32 + o)));
  EXPECT_FALSE(c.enabled("choice-submit-34"));
  ASSERT_TRUE(c.click(QStringLiteral("choice-opt-%1").arg(base + 32 + 2)));
  // The typed answer has slot 30 of its question: for question 1 the id is 34816 + 32 + 30 =
  // 34878.
  ASSERT_TRUE(c.click(QStringLiteral("choice-other-%1").arg(base + 32 + 30)));
  const QString input = QStringLiteral("choice-other-input-%1").arg(base + 32 + 30);
  c.type(input, "  later ");
  EXPECT_EQ(c.text("choice-progress"), "2/2 selected");
  c.enter(input);
  // One numbered line per question, with the typed text trimmed and placed after the picked
  // option.
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"1. [B] SQLite\n2. [C] Memcached；later"});
  EXPECT_EQ(c.text("choice-answered"), "Answered");
  EXPECT_EQ(c.text("choice-other-answer"), "later");
  // The options are disabled after the answer, so the helper returns false.
  EXPECT_FALSE(c.click(QStringLiteral("choice-opt-%1").arg(base)));
}

TEST(CardViews, DetectedQuestionAndCardChoiceKeepApartStates) {
  Cards c;
  // Reply 1's first card and the question detected in reply 32 share the
  // number 32 in their object names, never their answers.
  QWidget* card = c.place(CardKey{"t1", 1, 0},
                          R"({"type":"choice","questions":[{"prompt":"Go?","options":["Yes","No"]}]})");
  // Left without title or footer, as a question found in plain text may be.
  core::NormalizedChoiceCard detected;
  detected.questions.push_back(core::NormalizedChoiceQuestion{
      "Pick", {core::NormalizedChoiceOption{"1", "Left", false}, core::NormalizedChoiceOption{"2", "Right", false}},
      false});
  QWidget* found = c.views->render_detected_choice("t1", 32, detected, true, std::nullopt, &c.window);
  c.column->addWidget(found);
  Cards::settle();
  // Searched under its own slot, because the card above has an option with the very same name.
  ASSERT_TRUE(c.click(QStringLiteral("choice-opt-%1").arg(32 * 1024), found));
  // A detected question sends the key written in the text, here "1".
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"[1] Left"});
  EXPECT_NE(c.find("choice-answered", found), nullptr);
  EXPECT_EQ(c.find("choice-answered", card), nullptr);
  EXPECT_NE(c.find("choice-hint", card), nullptr);

  // The user message after the card answers it, without any state.
  QWidget* again = c.views->render_detected_choice("t2", 5, detected, true, std::string("[2] Right"), &c.window);
  c.column->addWidget(again);
  Cards::settle();
  EXPECT_NE(c.find("choice-answered", again), nullptr);
  // The answer is read from the message text "[2] Right"; option 1 of reply 5 has the id 5 × 1024
  // + 1 = 5121.
  EXPECT_TRUE(c.find<QAbstractButton>(QStringLiteral("choice-opt-%1").arg(5 * 1024 + 1), again)->isChecked());
}

TEST(CardViews, TableSortsCopiesInCardOrderAndMarksTheButton) {
  Cards c;
  const char* json = R"({"type":"table","columns":["n","name"],"rows":[["10","b"],["9","A"],["100","c"]]})";
  c.place(kKey, json);
  EXPECT_EQ(c.text("table-title"), "3 rows");
  // The rows in the order they are shown, each by its first cell.
  auto order = [&] {
    std::vector<std::string> out;
    auto* rows = c.find<TableRows>("table-rows");
    for (std::size_t r = 0; r < 3; ++r) out.push_back(rows->row_texts(r)[0].toStdString());
    return out;
  };
  // Column ids are card × 32 + column, so the first is 66 × 32 = 2112.
  const QString col0 = QStringLiteral("table-col-%1").arg(66 * 32);
  ASSERT_TRUE(c.click(col0));
  // Sorted as numbers; as texts the order would be 10, 100, 9.
  EXPECT_EQ(order(), (std::vector<std::string>{"9", "10", "100"}));
  EXPECT_EQ(c.text(col0), QStringLiteral("n \u2191"));
  ASSERT_TRUE(c.click(col0));
  // A second click on the same column turns the order round.
  EXPECT_EQ(order(), (std::vector<std::string>{"100", "10", "9"}));
  EXPECT_EQ(c.text(col0), QStringLiteral("n \u2193"));
  ASSERT_TRUE(c.click(QStringLiteral("table-col-%1").arg(66 * 32 + 1)));
  // Another column starts ascending again. Case is ignored: with capitals sorted by code the order
  // would look the same here, so the numbers in the first column show which row each name belongs
  // to.
  EXPECT_EQ(order(), (std::vector<std::string>{"9", "10", "100"}));  // A, b, c
  EXPECT_EQ(c.text(col0), "n");

  ASSERT_TRUE(c.click("table-csv-66"));
  auto table = core::decode_ui_card(json);
  // The expected text comes from a freshly decoded card, so the copy has the card's order and not
  // the sorted one on screen.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            core::table_to_csv(*table->get<core::TableCardData>()));
  EXPECT_EQ(c.text("table-csv-66"), "Copied");
  ASSERT_TRUE(c.click("table-md-66"));
  // The table holds one mark, so the second copy ends the first button's mark at once.
  EXPECT_EQ(c.text("table-csv-66"), "Copy CSV");
  EXPECT_EQ(c.text("table-md-66"), "Copied");
  EXPECT_TRUE(eventually([&] {
    Cards::settle();
    return c.text("table-md-66") == "Copy Markdown";
  }));
}

TEST(CardViews, HostileTextsShowAsWritten) {
  Cards c;
  c.place(kKey, R"({"type":"table","title":"<b>bold</b>","columns":["<img src=x>"],"rows":[["<i>a</i>"]]})");
  auto* title = c.find<QLabel>("table-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "<b>bold</b>");
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  auto* column = c.find<QAbstractButton>(QStringLiteral("table-col-%1").arg(66 * 32));
  EXPECT_EQ(column->accessibleName(), "<img src=x>");
  // Qt shows a tooltip that looks like markup as rich text, so the text is escaped inside a
  // paragraph to appear as written.
  EXPECT_EQ(column->toolTip(), "<p>&lt;img src=x&gt;</p>");
  EXPECT_EQ(c.find<TableRows>("table-rows")->row_texts(0).at(0), "<i>a</i>");
}

TEST(CardViews, LongTablePaintsOnlyItsExposedRows) {
  Cards c;
  std::string json = R"({"type":"table","columns":["i","text"],"rows":[)";
  // A comma goes before each row but the first.
  for (int i = 0; i < 5000; ++i) json += (i ? ",[\"" : "[\"") + std::to_string(i) + "\",\"row text\"]";
  json += "]}";
  auto card = core::decode_ui_card(json);
  ASSERT_TRUE(card.ok());
  // Declared after `c`, so it is destroyed first: its slot hands the table back before `views`
  // deletes it.
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(500, 300);
  auto* inner = new QWidget;
  auto* col = new QVBoxLayout(inner);
  col->addWidget(c.views->render_ui_card(kKey, *card, true, std::nullopt, inner));
  area.setWidget(inner);
  area.show();
  Cards::settle();
  // Scrolls to the middle, so the count below can't come from rows at the top that were painted
  // when the area was first shown.
  area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
  area.viewport()->repaint();
  Cards::settle();
  auto* rows = area.findChild<TableRows*>("table-rows");
  ASSERT_NE(rows, nullptr);
  // The widget has the full height of its rows, which gives the scroll bar its range, yet paints
  // only the part in view: 300 pixels hold at most 30 rows of 10 pixels, well under the limit of
  // 100.
  EXPECT_GT(rows->height(), 5000 * 10);
  EXPECT_GT(rows->last_painted(), 0u);
  EXPECT_LT(rows->last_painted(), 100u);
}

TEST(CardViews, ChartShowsAPlaceholderThenItsPictureAndLegend) {
  // Rendered pictures are cached in the app home, so tests that draw them use a temporary one.
  testing::TempHome home;
  Cards c;
  c.place(kKey, R"({"type":"chart","labels":["a","b"],"series":[
      {"name":"Sales","values":[1.5,12.34]},{"name":"Empty","values":[]}],"unit":"k"})");
  EXPECT_NE(c.find("card-picture-pending"), nullptr);
  EXPECT_EQ(c.text("chart-title"), "Chart");
  // The legend shows the last value of a series with one decimal and the unit: 12.34 becomes
  // "12.3k". A series without values shows its name alone.
  EXPECT_EQ(c.text("chart-legend-0"), "Sales (12.3k)");
  EXPECT_EQ(c.text("chart-legend-1"), "Empty");
  // Renders and decodes the picture, then delivers it, which redraws the waiting card.
  c.q.run_all();
  Cards::settle();
  EXPECT_EQ(c.find("card-picture-pending"), nullptr);
  EXPECT_NE(c.find("card-picture"), nullptr);
  ASSERT_TRUE(c.click("chart-open-66"));
  ASSERT_EQ(c.opened.size(), 1u);
  EXPECT_EQ(c.opened[0].title, "Chart");
  EXPECT_EQ(c.opened[0].thread, "t1");
}

// A picture that becomes ready names the shown cards that drew it; it is no
// change of card state, which would have every row made again.
TEST(CardViews, AReadyPictureNamesTheShownCardsThatDrewIt) {
  testing::TempHome home;
  Cards c;
  QWidget* slot = c.place(kKey, R"({"type":"chart","labels":["a"],"series":[{"name":"S","values":[1]}]})");
  c.place(CardKey{"t1", 9, 0}, R"({"type":"chart","labels":["b"],"series":[{"name":"T","values":[2]}]})");
  // Each entry is one signal. The pictures may arrive in one signal or several, so the names are
  // gathered in a set before they are counted.
  std::vector<std::vector<QWidget*>> drawn;
  QObject::connect(c.views.get(), &CardViews::pictures_drawn,
                   [&](const std::vector<QWidget*>& cards) { drawn.push_back(cards); });
  int changes = 0;
  QObject::connect(c.views.get(), &CardViews::cards_changed, [&] { ++changes; });
  c.q.run_all();
  Cards::settle();
  EXPECT_EQ(changes, 0);
  ASSERT_FALSE(drawn.empty());
  std::set<QWidget*> named;
  for (const auto& cards : drawn) named.insert(cards.begin(), cards.end());
  EXPECT_EQ(named.size(), 2u);
  // The signal names the card widgets, which lie inside the slots that the rows hold.
  EXPECT_TRUE(std::any_of(named.begin(), named.end(), [&](QWidget* w) { return slot->isAncestorOf(w); }));
}

// A picture that arrives redraws only the cards that waited for it: a
// chart already drawn with its own picture keeps its widgets.
TEST(CardViews, APictureArrivingRedrawsOnlyTheCardsThatWaitedForIt) {
  testing::TempHome home;
  Cards c;
  QWidget* first = c.place(kKey, R"({"type":"chart","labels":["a"],"series":[{"name":"S","values":[1]}]})");
  c.q.run_all();
  Cards::settle();
  // A redraw replaces the card's body and deletes this picture box, which would leave the pointer
  // null; the last check relies on that.
  QPointer<QWidget> drawn = c.find("card-picture", first);
  ASSERT_NE(drawn, nullptr);
  QWidget* second = c.place(CardKey{"t1", 9, 0}, R"({"type":"map","markers":[{"lat":1,"lng":2,"label":"m"}]})");
  EXPECT_NE(c.find("card-picture-pending", second), nullptr);
  c.q.run_all();
  Cards::settle();
  EXPECT_NE(c.find("card-picture", second), nullptr);
  EXPECT_EQ(drawn.data(), c.find("card-picture", first)) << "the first chart was drawn again";
}

// The picture is decoded off the UI thread; a file that does not decode
// is a failed picture, which draws no empty box.
TEST(CardViews, APictureFileThatDoesNotDecodeDrawsNoPicture) {
  testing::TempHome home;
  const std::filesystem::path broken = home.root() / "broken.png";
  std::ofstream(broken) << "not a picture";
  // Rendering succeeds with a file that exists, so only the decoding step can fail.
  Cards c("daylight", false, [broken](const std::string&, float) { return std::optional(broken); });
  c.place(kKey, R"({"type":"chart","labels":["a"],"series":[{"name":"S","values":[1]}]})");
  EXPECT_NE(c.find("card-picture-pending"), nullptr);
  c.q.run_all();
  Cards::settle();
  // A failed picture is no longer pending either: the card draws again without the placeholder,
  // and its legend stays.
  EXPECT_EQ(c.find("card-picture-pending"), nullptr);
  EXPECT_EQ(c.find("card-picture"), nullptr);
  EXPECT_EQ(c.text("chart-legend-0"), "S (1.0)");
}

// A chart whose row went away while its picture rendered draws the picture
// once a row shows it again.
TEST(CardViews, AChartKeptAsideWhileItsPictureRendersShowsItWhenPlacedAgain) {
  testing::TempHome home;
  Cards c;
  const char* chart = R"({"type":"chart","labels":["a","b"],"series":[{"name":"Sales","values":[1,3]}]})";
  QWidget* slot = c.place(kKey, chart);
  EXPECT_NE(c.find("card-picture-pending"), nullptr);
  delete slot;
  EXPECT_EQ(c.find("card-picture-pending"), nullptr);
  // The picture arrives while the card has no parent, so the card is only marked for drawing.
  c.q.run_all();
  Cards::settle();
  // Content and mode are the same as before, so without that mark `set_mode` would return early
  // and leave the old placeholder.
  c.place(kKey, chart);
  Cards::settle();
  EXPECT_EQ(c.find("card-picture-pending"), nullptr);
  EXPECT_NE(c.find("card-picture"), nullptr);
}

// A picture box keeps its fitted picture while shown: after the card gets
// wider, and after its row went away and came back, it shows the picture
// fitted to its new size, not the one it drew before.
TEST(CardViews, APictureIsFittedAgainToItsBoxAfterAResizeAndWhenShownAgain) {
  testing::TempHome home;
  // Left half red, right half blue, twice as wide as high.
  const std::filesystem::path file = home.root() / "halves.png";
  // Two flat colours show whether the picture fills its box: a picture fitted to an earlier size
  // would put the wrong colour, or the background, at a sampled point.
  QImage halves(400, 200, QImage::Format_RGB32);
  halves.fill(Qt::red);
  for (int y = 0; y < 200; ++y)
    for (int x = 200; x < 400; ++x) halves.setPixel(x, y, qRgb(0, 0, 255));
  ASSERT_TRUE(halves.save(QString::fromStdString(file.string())));
  Cards c("daylight", false, [file](const std::string&, float) { return std::optional(file); });
  const char* chart = R"({"type":"chart","labels":["a"],"series":[{"name":"S","values":[1]}]})";
  QWidget* slot = c.place(kKey, chart);
  c.q.run_all();
  Cards::settle();
  // The picture's colour a tenth of the box in from its left and right.
  auto sides = [&c] {
    auto* box = c.find("card-picture");
    EXPECT_NE(box, nullptr);
    if (!box) return std::pair<QRgb, QRgb>{};
    // Paints the box into an image, so the pixels are those its current size gives.
    const QImage shot = box->grab().toImage();
    const int y = shot.height() / 2;
    const QRectF fitted = [&] {
      // Fitted inside the box at its aspect ratio, centred.
      const double w = std::min<double>(shot.width(), shot.height() * 2.0);
      // In a box of 600 × 200 the width is min(600, 400) = 400 and the left edge 100, so the
      // samples lie at x = 140 and x = 460.
      return QRectF((shot.width() - w) / 2, 0, w, w / 2);
    }();
    return std::pair<QRgb, QRgb>{shot.pixel(static_cast<int>(fitted.left() + fitted.width() * 0.1), y),
                                 shot.pixel(static_cast<int>(fitted.right() - fitted.width() * 0.1), y)};
  };
  // Compares the colour without the alpha byte.
  auto is = [](QRgb pixel, QRgb colour) { return (pixel & 0xffffff) == (colour & 0xffffff); };
  auto [left, right] = sides();
  EXPECT_TRUE(is(left, qRgb(255, 0, 0))) << std::hex << left;
  EXPECT_TRUE(is(right, qRgb(0, 0, 255))) << std::hex << right;

  // Resized while the card is shown, so the box has to fit its picture again.
  c.window.resize(300, 900);
  Cards::settle();
  std::tie(left, right) = sides();
  EXPECT_TRUE(is(left, qRgb(255, 0, 0))) << std::hex << left;
  EXPECT_TRUE(is(right, qRgb(0, 0, 255))) << std::hex << right;

  delete slot;
  // Resized while the card is kept aside; it learns its new width only when it is placed again.
  c.window.resize(900, 900);
  c.place(kKey, chart);
  Cards::settle();
  std::tie(left, right) = sides();
  EXPECT_TRUE(is(left, qRgb(255, 0, 0))) << std::hex << left;
  EXPECT_TRUE(is(right, qRgb(0, 0, 255))) << std::hex << right;
}

TEST(CardViews, MapListsSixMarkersThatOpenByTheLinkRule) {
  testing::TempHome home;
  Cards c;
  std::string markers;
  for (int i = 0; i < 8; ++i) {
    // The third label is blank, to test the fallback name; the other markers are called "Spot".
    markers += std::string(i ? "," : "") + R"({"lat":48.8566,"lng":2.3522,"label":")" + (i == 2 ? "  " : "Spot") + "\"}";
  }
  c.place(kKey, R"({"type":"map","title":"  ","markers":[)" + markers + "]}");
  EXPECT_EQ(c.text("map-title"), "Map");
  // Marker ids are card × 16 + index. Six of the eight markers are listed, so index 5 is the last
  // one found.
  EXPECT_NE(c.find(QStringLiteral("map-marker-%1").arg(66 * 16 + 5)), nullptr);
  EXPECT_EQ(c.find(QStringLiteral("map-marker-%1").arg(66 * 16 + 6)), nullptr);
  // The fallback name counts from one, so index 2 is "Location 3".
  EXPECT_EQ(c.text("map-marker-name", c.find(QStringLiteral("map-marker-%1").arg(66 * 16 + 2))), "Location 3");
  EXPECT_EQ(c.text("map-marker-position", c.find(QStringLiteral("map-marker-%1").arg(66 * 16))), "48.8566, 2.3522");
  const auto revision = c.views->revision();
  ASSERT_TRUE(c.click(QStringLiteral("map-marker-%1").arg(66 * 16)));
  ASSERT_EQ(c.links.size(), 1u);
  EXPECT_TRUE(c.links[0].contains("?mlat=48.85660&mlon=2.35220#map=15/48.85660/2.35220"));
  // Opening a link changes no card state, so the revision stays.
  EXPECT_EQ(c.views->revision(), revision);
}

TEST(CardViews, CarouselPagesCopiesAndSendsActionReplies) {
  Cards c;
  c.place(kKey, R"({"type":"carousel","items":[
      {"author_name":"north wind","body":"one","actions":[{"label":"Go","reply":"go on"},{"label":"Site","url":"https://example.com"}]},
      {"body":"two"},{"author_handle":"@river","copy_text":" three "}]})");
  // Two items show at a time, so the counter names a range.
  EXPECT_EQ(c.text("carousel-counter"), QStringLiteral("1\u20132 / 3"));
  EXPECT_FALSE(c.enabled("carousel-prev-66"));
  // Item ids are card × 64 + item: 66 × 64 = 4224. The button at the top comes with an author,
  // which the second item lacks.
  EXPECT_NE(c.find(QStringLiteral("carousel-copy-top-%1").arg(66 * 64)), nullptr);
  EXPECT_EQ(c.find(QStringLiteral("carousel-copy-top-%1").arg(66 * 64 + 1)), nullptr);  // no author
  // Action ids are item id × 16 + action: 4224 × 16 = 67584 for "Go" and 67585 for "Site". A reply
  // action sends its text as a message, a link action goes to the host.
  ASSERT_TRUE(c.click(QStringLiteral("carousel-act-%1").arg((66 * 64) * 16)));
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"go on"});
  ASSERT_TRUE(c.click(QStringLiteral("carousel-act-%1").arg((66 * 64) * 16 + 1)));
  EXPECT_EQ(c.links, std::vector<QString>{"https://example.com"});
  ASSERT_TRUE(c.click("carousel-next-66"));
  // Next moves on by one item, not by a page of two, and ends when the last item is in view.
  EXPECT_EQ(c.text("carousel-counter"), QStringLiteral("2\u20133 / 3"));
  EXPECT_FALSE(c.enabled("carousel-next-66"));
  // A handle alone is enough of an author for the button at the top.
  const QString copy = QStringLiteral("carousel-copy-top-%1").arg(66 * 64 + 2);
  ASSERT_TRUE(c.click(copy));
  // The copy keeps the spaces of `copy_text`.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), " three ");
  EXPECT_EQ(c.text(copy), "Copied");
  ASSERT_TRUE(c.click(QStringLiteral("carousel-dot-%1").arg(66 * 64)));
  EXPECT_EQ(c.text("carousel-counter"), QStringLiteral("1\u20132 / 3"));
  EXPECT_TRUE(eventually([&] {
    Cards::settle();
    return c.views->carousel_copied(kKey) == std::nullopt;
  }));
}

TEST(CardViews, WidgetCopiesItsHtmlAndOpensWithItsFallbackTitle) {
  Cards c;
  c.place(kKey, R"({"type":"widget","title":" ","html":"<b>hi</b>"})");
  // A blank title falls back to the same name on the card and in the open request.
  EXPECT_EQ(c.text("widget-title"), "Interactive GUI");
  ASSERT_TRUE(c.click("widget-copy-66"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "<b>hi</b>");
  EXPECT_EQ(c.text("widget-copy-66"), "Copied");
  ASSERT_TRUE(c.click("widget-open-66"));
  ASSERT_EQ(c.opened.size(), 1u);
  EXPECT_EQ(c.opened[0].title, "Interactive GUI");
  EXPECT_TRUE(eventually([&] {
    Cards::settle();
    return c.text("widget-copy-66") == "Copy HTML";
  }));
}

TEST(CardViews, AppSetupRendersPicturesOnTheBlockingPool) {
  testing::TempHome home;
  testing::OffscreenApp app;
  KitContext kit;
  // Uses the app's own runner and post in place of the held queues, with a host that has no
  // callbacks, so drawing must not depend on one.
  CardViews views(app_card_views_setup(CardHost{}, build_theme("default-dark", true, Typography{})), kit);
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto card = core::decode_ui_card(R"({"type":"map","markers":[{"lat":1,"lng":2}]})");
  ASSERT_TRUE(card.ok());
  column->addWidget(views.render_ui_card(kKey, *card, true, std::nullopt, &window));
  EXPECT_NE(window.findChild<QWidget*>("card-picture-pending"), nullptr);
  // The render runs on a real pool thread, so the picture comes at an unknown moment and only
  // while events are processed.
  EXPECT_TRUE(eventually([&] {
    Cards::settle();
    return window.findChild<QWidget*>("card-picture") != nullptr;
  }));
  EXPECT_EQ(window.findChild<QWidget*>("card-picture-pending"), nullptr);
  std::size_t pngs = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.home() / "ui-cache"))
    pngs += e.path().extension() == ".png" ? 1 : 0;
  // One card made one file: nothing was rendered twice under another name.
  EXPECT_EQ(pngs, 1u);
}

TEST(CardViews, LabelsFollowTheLanguageWhileAnswersStayAsWritten) {
  testing::TempHome home;
  // Sets the language back in a destructor, so an assertion that leaves the test early can't
  // change the language of later tests.
  struct Language {
    Language() { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Language() { core::i18n_set_language(core::kLangEnglish); }
  } language;
  Cards c;
  c.place(CardKey{"t1", 0, 0}, R"({"type":"chart","series":[]})");
  EXPECT_EQ(c.text("chart-title").toStdString(), "\u56fe\u8868");
  ASSERT_TRUE(c.click("chart-open-0"));
  EXPECT_EQ(c.opened.at(0).title, "\u56fe\u8868");
  c.place(CardKey{"t1", 0, 1}, R"({"type":"choice","questions":[{"prompt":"?","options":["Yes","No"]}]})");
  ASSERT_TRUE(c.click("choice-opt-1024"));
  // The option text is sent as the card wrote it; only the card's own labels are translated.
  EXPECT_EQ(c.sent_texts(), std::vector<std::string>{"[1] Yes"});
  EXPECT_EQ(c.text("choice-answered").toStdString(), "\u5df2\u56de\u7b54");
  // A table without a title is named by its row count, in the language.
  QWidget* table = c.place(CardKey{"t1", 0, 2}, R"({"type":"table","columns":["n"],"rows":[["1"],["2"],["3"]]})");
  // Looked up under its own slot, with the row count put into the translated text.
  EXPECT_EQ(c.text("table-title", table).toStdString(), "3 \u884c");
}

TEST(CardViews, AnUntitledTableCountsItsRowsInTheSingularAndThePlural) {
  Cards c;
  struct Case {
    const char* rows;
    const char* title;
  };
  uint32_t segment = 0;
  // Each case gets its own key and its title is read under its own slot, since the earlier tables
  // stay in the window with the same object names. Zero takes the plural.
  for (const Case k : {Case{R"([["1"]])", "1 row"}, Case{R"([["1"],["2"]])", "2 rows"}, Case{"[]", "0 rows"}}) {
    QWidget* card = c.place(CardKey{"t1", 0, segment++},
                            std::string(R"({"type":"table","columns":["n"],"rows":)") + k.rows + "}");
    ASSERT_NE(card, nullptr) << k.rows;
    EXPECT_EQ(c.text("table-title", card), k.title);
  }
}

// One reply's eight card types together, in a dark theme and in
// Simplified Chinese: each is drawn, its pictures arrive, and the labels
// follow the language.
TEST(CardViews, EveryTypeDrawsInADarkThemeAndInChinese) {
  testing::TempHome home;
  const char* cards[] = {
      R"({"type":"choice","title":"Stack","questions":[{"prompt":"Which database?","options":["SQLite","Postgres","Redis"]}]})",
      R"({"type":"secret","fields":[{"key":"API_KEY"}]})",
      R"({"type":"carousel","items":[{"author_name":"north wind","body":"First note"},{"body":"Second note"}]})",
      R"({"type":"form","title":"Deploy","fields":[{"name":"region","kind":"text"}]})",
      R"({"type":"table","columns":["n","name"],"rows":[["10","b"],["9","A"],["100","c"]]})",
      R"({"type":"chart","labels":["a","b","c"],"series":[{"name":"Sales","values":[1.5,12.3,7]}]})",
      R"({"type":"map","markers":[{"lat":48.8566,"lng":2.3522,"label":"Paris"}]})",
      R"({"type":"widget","title":"Counter","html":"<b>hi</b>"})"};
  // One pass of the test: how the cards are to look, the titles expected in that language and the
  // name of the saved shot.
  struct Look {
    const char* theme;
    bool dark;
    uint8_t language;
    const char* chart_title;
    const char* table_title;
    const char* shot;
  };
  for (const Look look : {Look{"default-dark", true, core::kLangEnglish, "Chart", "3 rows", "cards-every-type-dark"},
                          Look{"daylight", false, core::kLangSimplifiedChinese, "\u56fe\u8868", "3 \u884c",
                               "cards-zh-CN"}}) {
    SCOPED_TRACE(look.shot);
    const auto before = core::i18n_current_language();
    core::i18n_set_language(look.language);
    {
      // The inner scope ends the harness, and with it the application, before the next pass makes
      // its own and before the language is set back.
      Cards c(look.theme, look.dark);
      c.window.resize(760, 1700);
      std::vector<QWidget*> slots;
      for (uint32_t i = 0; i < 8; ++i) slots.push_back(c.place(CardKey{"t1", 0, i}, cards[i]));
      // The chart and the map were placed with placeholders; both pictures are delivered here,
      // before the checks and the shot.
      c.q.run_all();
      Cards::settle();
      for (size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(cards[i]);
        ASSERT_NE(slots[i], nullptr);
        EXPECT_TRUE(slots[i]->isVisible());
        // A card that fell back to an empty widget would fail this height.
        EXPECT_GT(slots[i]->height(), 20);
      }
      EXPECT_EQ(c.views->theme().dark, look.dark);
      EXPECT_EQ(c.find("card-picture-pending"), nullptr) << "the chart's and the map's pictures arrived";
      EXPECT_EQ(c.text("chart-title").toStdString(), look.chart_title);
      EXPECT_EQ(c.text("table-title").toStdString(), look.table_title);
      testing::save_shot(&c.window, look.shot);
    }
    core::i18n_set_language(before);
  }
}

}  // namespace
}  // namespace mirvane::desktop
