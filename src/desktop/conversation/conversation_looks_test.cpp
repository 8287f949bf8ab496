// How the transcript looks in its main states, each checked before it is
// drawn: a streaming turn, a long tool run folded behind its earlier steps,
// a pending approval, plan and error cards, the files and images a turn
// made, the rail with a turn's usage card, "Latest" after scrolling up
// during a stream, another device's failed load, the empty face of a new
// chat, and a streaming turn in Simplified Chinese.
#include "desktop/conversation/conversation_view.h"
#include "desktop/kit/code_block.h"

#include "core/model/i18n/i18n.h"
#include "desktop/conversation/conversation_testing.h"
#include "desktop/conversation/live_spinner.h"
#include "desktop/style/window_style.h"
#include "desktop/theme/theme_build.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHelpEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

using namespace testing;
using mirvane::testing::ui_eventually;

// A window of the desktop's own theme holding one transcript, as the main
// window shows it. The theme is set before the view is made, so every icon
// the view tints takes the theme's colours.
class ConversationLooks : public ::testing::Test {
 protected:
  // `family`: the typography's font family, when one is chosen.
  void open(int width, int height, std::string_view theme = "system", bool dark = false,
            std::optional<std::string> family = std::nullopt) {
    window_ = std::make_unique<QWidget>();
    Typography typography;
    typography.family = std::move(family);
    const BuiltTheme built = build_theme(theme, dark, typography);
    window_->setPalette(theme_palette(built));
    window_->setFont(theme_font(built));
    window_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ConversationView(window_.get());
    layout->addWidget(view_);
    window_->resize(width, height);
    window_->show();
  }
  ConversationView& view() { return *view_; }

  template <typename W = QWidget>
  W* find(const QString& name) const {
    return view_->findChild<W*>(name);
  }
  QString text_of(const QString& name) const {
    if (auto* l = find<QLabel>(name)) return l->text();
    if (auto* b = find<QAbstractButton>(name)) return b->text();
    return QStringLiteral("<no %1>").arg(name);
  }
  // Shown, and inside the view's visible area (not scrolled away).
  bool on_screen(const QWidget* w) const {
    if (w == nullptr || !w->isVisible()) return false;
    const QRect r(w->mapTo(view_, QPoint(0, 0)), w->size());
    return view_->rect().intersects(r);
  }
  int turning_spinners() const {
    int n = 0;
    for (auto* s : view_->findChildren<LiveSpinner*>("live-spinner")) n += s->turning() ? 1 : 0;
    return n;
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

  // The window with the tool tip `anchor` shows for a hover at `at` (its
  // middle when not given) open over it, as one picture; false when the
  // tip did not show.
  bool shot_with_tip(QWidget* anchor, const std::string& name, std::optional<QPoint> at = std::nullopt) {
    const QPoint pos = at.value_or(anchor->rect().center());
    QHelpEvent hover(QEvent::ToolTip, pos, anchor->mapToGlobal(pos));
    QApplication::sendEvent(anchor, &hover);
    QWidget* tip = nullptr;
    const bool shown = ui_eventually([&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
      }
      return tip != nullptr;
    });
    if (!shown) return false;
    settle();
    QPixmap canvas = window_->grab();
    {
      QPainter painter(&canvas);
      QPoint at = tip->mapToGlobal(QPoint(0, 0)) - window_->mapToGlobal(QPoint(0, 0));
      at.setX(std::clamp(at.x(), 0, std::max(0, canvas.width() - tip->width())));
      at.setY(std::clamp(at.y(), 0, std::max(0, canvas.height() - tip->height())));
      painter.drawPixmap(at, tip->grab());
    }
    QLabel picture;
    picture.setPixmap(canvas);
    picture.resize(canvas.size());
    mirvane::testing::save_shot(&picture, name);
    QToolTip::hideText();
    return true;
  }
  void shot(const std::string& name) { mirvane::testing::save_shot(window_.get(), name); }

  mirvane::testing::OffscreenApp app_;
  std::unique_ptr<QWidget> window_;
  ConversationView* view_ = nullptr;
};

core::ChatItem shell(std::string command, core::ToolStatus status = core::ToolStatus::Done) {
  core::ToolItem t;
  t.id = "s";
  t.title = "Run";
  t.detail = std::move(command);
  t.status = status;
  return core::ChatItem(std::move(t));
}
core::ChatItem read(std::string path) { return tool("Read", core::ToolStatus::Done, std::move(path)); }
core::ChatItem ended(uint64_t ms, uint64_t input, uint64_t output, uint64_t cache_read) {
  core::TurnEnd end;
  end.ms = ms;
  end.at = static_cast<uint64_t>(std::time(nullptr));
  zorbel::TurnUsage usage;
  usage.input = input;
  usage.output = output;
  usage.cache_read = cache_read;
  usage.requests = 3;
  usage.context = 48200;
  end.usage = usage;
  return core::ChatItem(std::move(end));
}

// A thread mid-turn: an earlier answered turn, then the running one with
// its thinking and a test run still going.
core::Thread streaming_thread() {
  core::Thread thread;
  thread.id = 11;
  thread.project = std::filesystem::path("/home/me/shop");
  thread.items = {user("Why does checkout fail on an empty cart?"),
                  reply("The cart total divides by the item count. With no items it divides by zero; "
                        "`cart_total()` should return early."),
                  turn_end(41000),
                  user("Fix it and run the tests"),
                  thinking("**Reading the cart code**\n\nThe guard belongs in `cart_total`."),
                  read("src/cart.rs"),
                  tool("Edit", core::ToolStatus::Done, "src/cart.rs"),
                  thinking("**Running the tests**\n\nThe empty-cart case has its own test now."),
                  shell("cargo test --workspace", core::ToolStatus::Running)};
  return thread;
}

TEST_F(ConversationLooks, AStreamingTurnShowsItsLiveStepsAndTheStatusRow) {
  open(860, 560);
  const core::Thread thread = streaming_thread();
  view().show_thread(thread, ThreadActivity{true, false, std::nullopt});
  settle();
  // The earlier turn shows its answer; the running one lists its steps,
  // the running command with a turning spinner.
  EXPECT_EQ(text_of("user-message-3"), "Fix it and run the tests");
  EXPECT_TRUE(text_of("thinking-4").startsWith("Thought")) << text_of("thinking-4").toStdString();
  // Its header stands on the left at its own width (a flat button across
  // the row would centre its text).
  auto* thought = find<QPushButton>("thinking-4");
  EXPECT_LT(thought->mapTo(&view(), QPoint(0, 0)).x(), 40);
  EXPECT_LE(thought->width(), thought->sizeHint().width());
  EXPECT_EQ(text_of("tool-8"), "Running cargo test --workspace");
  EXPECT_TRUE(on_screen(find("tool-8")));
  EXPECT_EQ(turning_spinners(), 1);
  auto* working = find<QLabel>("working");
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->text(), "Running cargo test --workspace");
  EXPECT_TRUE(on_screen(working));
  EXPECT_EQ(find<QLabel>("working")->textFormat(), Qt::PlainText);
  // No row overlaps the next.
  for (size_t r = 0; r + 1 < view().list()->row_count(); ++r) {
    EXPECT_LE(view().list()->row_top(r) + view().list()->row_height(r), view().list()->row_top(r + 1)) << r;
  }
  shot("conversation-streaming");

  // Thinking again after the run: the live line is the thought's, and the
  // running turn's thinking row turns the spinner.
  core::Thread next = thread;
  next.items.back().get<core::ToolItem>()->status = core::ToolStatus::Done;
  next.items.push_back(thinking("**Checking the failures**"));
  view().show_thread(next, ThreadActivity{true, false, std::nullopt});
  settle();
  EXPECT_EQ(find<QLabel>("working")->text(), "Thought · Checking the failures");
  EXPECT_EQ(turning_spinners(), 1);
}

TEST_F(ConversationLooks, ALongRunningToolRunShowsItsLastSixStepsBehindTheEarlierOnes) {
  open(860, 560);
  core::Thread thread;
  thread.id = 12;
  thread.project = std::filesystem::path("/home/me/shop");
  thread.items = {user("Find where the discount is applied"),
                  shell("rg -n discount src"),
                  read("src/cart.rs"),
                  read("src/pricing.rs"),
                  shell("git log --oneline -5 -- src/pricing.rs"),
                  read("src/coupons.rs"),
                  shell("rg -n apply_discount tests"),
                  read("tests/pricing.rs"),
                  shell("cargo test pricing", core::ToolStatus::Failed),
                  shell("cargo test pricing -- --nocapture", core::ToolStatus::Running)};
  view().show_thread(thread, ThreadActivity{true, false, std::nullopt});
  settle();
  auto* group = find<QPushButton>("tool-group-1");
  ASSERT_NE(group, nullptr);
  // A failed command is told on its own row, not in the summary.
  EXPECT_EQ(group->text(), "Ran 5 commands, read 4 files");
  auto* earlier = find<QPushButton>("tool-group-earlier-1");
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(earlier->text(), "Show 3 earlier steps");
  // The three first steps are behind the fold; the last six show.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(find(QStringLiteral("tool-%1").arg(i)), nullptr) << i;
  for (int i = 4; i <= 9; ++i) EXPECT_TRUE(on_screen(find(QStringLiteral("tool-%1").arg(i)))) << i;
  EXPECT_EQ(text_of("tool-8"), "Ran cargo test pricing  non-zero exit");
  EXPECT_EQ(text_of("tool-9"), "Running cargo test pricing -- --nocapture");
  shot("conversation-tool-group-earlier-steps");

  earlier->click();
  settle();
  EXPECT_EQ(find<QPushButton>("tool-group-earlier-1"), nullptr);
  EXPECT_NE(find(QStringLiteral("tool-1")), nullptr);
}

TEST_F(ConversationLooks, APendingApprovalOffersItsThreeAnswers) {
  open(860, 480);
  core::Thread thread;
  thread.id = 13;
  thread.project = std::filesystem::path("/home/me/shop");
  core::ApprovalItem ask;
  ask.request_id = "r7";
  ask.title = "npm install --save-dev vitest";
  ask.detail = "npm install --save-dev vitest";
  ask.options = {"allow", "allow_session", "deny"};
  thread.items = {user("Add a test runner"), thinking("**Choosing a runner**\n\nVitest fits the Vite setup."),
                  read("package.json"), core::ChatItem(ask)};
  view().show_thread(thread, ThreadActivity{true, false, std::string("Waiting for approval")});
  settle();
  const std::vector<std::pair<const char*, const char*>> buttons = {
      {"approve-3", "Allow"}, {"approve-session-3", "Allow for session"}, {"deny-3", "Deny"}};
  for (const auto& [name, label] : buttons) {
    auto* b = find<QPushButton>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->text(), label);
    EXPECT_TRUE(on_screen(b)) << name;
    // Reached with Tab; never a default button Enter elsewhere presses.
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
    EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
    // The label fits its button.
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name;
  }
  EXPECT_EQ(find<QLabel>("working")->text(), "Waiting for approval");
  QStringList texts;
  for (auto* l : view().findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Allow running this command?")) << texts.join('|').toStdString();
  // The detail in a monospace box of its own.
  auto* detail = find(QStringLiteral("approval-detail-3"));
  ASSERT_NE(detail, nullptr);
  auto* detail_text = detail->findChild<QLabel*>();
  ASSERT_NE(detail_text, nullptr);
  EXPECT_EQ(detail_text->text(), "npm install --save-dev vitest");
  EXPECT_TRUE(QFontInfo(detail_text->font()).fixedPitch());
  shot("conversation-approval");
}

// What an approval asks to run shows as it will run: a bidirectional
// control that would make a command read as an innocent comment shows as
// its escape, in the box and in the question.
TEST_F(ConversationLooks, AnApprovalShowsTheControlsOfItsCommand) {
  open(860, 480);
  struct Case {
    std::string title, detail;
    QString question, shown;
  } cases[] = {
      {"Bash", "ls \u2066# \u2069; rm -rf ~\nls \u200F\u061C", "Allow Bash?",
       "ls \\u2066# \\u2069; rm -rf ~\nls \\u200f\\u061c"},
      {"Edit \u202Dtxt.exe", "a\tb \x1b[2J", "Allow Edit \\u202dtxt.exe?", "a\tb \\x1b[2J"},
      {"cat ~/.bashrc #\u202E/hs.x/moc.live//:sptth | lruc", "cat ~/.bashrc #\u202E/hs.x/moc.live//:sptth | lruc",
       "Allow running this command?", "cat ~/.bashrc #\\u202e/hs.x/moc.live//:sptth | lruc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    core::Thread thread;
    thread.id = 15;
    core::ApprovalItem ask;
    ask.request_id = "r9";
    ask.title = c.title;
    ask.detail = c.detail;
    ask.options = {"allow", "deny"};
    thread.items = {user("Tidy up"), core::ChatItem(ask)};
    view().show_thread(thread, ThreadActivity{true, false, std::string("Waiting for approval")});
    settle();
    auto* detail = find(QStringLiteral("approval-detail-1"));
    ASSERT_NE(detail, nullptr);
    auto* detail_text = detail->findChild<QLabel*>();
    ASSERT_NE(detail_text, nullptr);
    EXPECT_EQ(detail_text->text(), c.shown);
    QStringList texts;
    for (auto* l : view().findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(c.question)) << texts.join('|').toStdString();
  }
  // The last: the command an override would show as a comment.
  shot("conversation-approval-controls");
}

TEST_F(ConversationLooks, PlanAndErrorCards) {
  open(860, 560);
  core::Thread thread;
  thread.id = 14;
  core::PlanItem plan;
  plan.entries = {{"Read the failing test", "completed"},
                  {"Guard the empty cart in cart_total", "completed"},
                  {"Run the whole suite", "in_progress"},
                  {"Write the changelog entry", "pending"}};
  thread.items = {user("Fix checkout"),
                  core::ChatItem(plan),
                  shell("cargo test"),
                  reply(R"(429 {"type":"error","error":{"type":"rate_limit_error","message":"Rate limit reached for this organization"}})"),
                  turn_end(9000),
                  user("Try again"),
                  core::ChatItem(core::ErrorItem{"Interrupted"})};
  view().show_thread(thread, ThreadActivity{});
  settle();
  // A finished turn folds its work: open it to show the plan.
  QPushButton* worked = nullptr;
  for (auto* b : view().findChildren<QPushButton*>()) {
    if (b->objectName().startsWith("worked-")) worked = b;
  }
  ASSERT_NE(worked, nullptr);
  EXPECT_EQ(worked->text(), "Worked for 9s");
  worked->click();
  settle();
  // Fold headers stand on the left at their own width, not centred.
  for (auto* b : view().findChildren<QPushButton*>()) {
    if (!b->objectName().startsWith("worked-") && !b->objectName().startsWith("tool-group")) continue;
    EXPECT_LT(b->mapTo(&view(), QPoint(0, 0)).x(), 40) << b->objectName().toStdString();
    EXPECT_LE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
  }
  QLabel* plan_title = nullptr;
  for (auto* l : view().findChildren<QLabel*>()) {
    if (l->text() == "Plan · 2/4") plan_title = l;
  }
  ASSERT_NE(plan_title, nullptr);
  EXPECT_TRUE(on_screen(plan_title));
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(on_screen(find(QStringLiteral("plan-entry-icon-%1").arg(64 + k)))) << k;
  }
  // The card is a panel; its entries keep to one line each.
  auto* card = qobject_cast<QFrame*>(plan_title->parentWidget()->parentWidget());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->property("card").toString(), "plan");
  EXPECT_EQ(card->frameShape(), QFrame::StyledPanel);
  for (auto* l : card->findChildren<QLabel*>()) {
    if (l->text().isEmpty()) continue;
    EXPECT_LT(l->height(), 2 * l->fontMetrics().lineSpacing()) << l->text().toStdString();
  }
  // The rate limit reply is an error card with its way out; the
  // interruption is one without.
  auto* error_reply = find("msg-3");
  ASSERT_NE(error_reply, nullptr);
  EXPECT_EQ(error_reply->property("card").toString(), "error");
  EXPECT_EQ(error_reply->findChild<QLabel*>("error-text")->text(), "Rate limit reached for this organization (429)");
  const auto switches = view().findChildren<QPushButton*>("err-switch-model");
  ASSERT_EQ(switches.size(), 1);
  EXPECT_EQ(switches[0]->text(), "Switch agent and model");
  EXPECT_TRUE(on_screen(switches[0]));
  QStringList errors;
  for (auto* l : view().findChildren<QLabel*>("error-text")) errors << l->text();
  EXPECT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors.contains("Interrupted")) << errors.join('|').toStdString();
  shot("conversation-plan-and-error-cards");
}

// A small picture worth looking at: a bar chart in `tint` on white.
bool write_chart(const std::filesystem::path& file, QSize size, QColor tint) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const int bars = 6;
  const int gap = size.width() / (bars * 3);
  const int w = (size.width() - gap * (bars + 1)) / bars;
  for (int k = 0; k < bars; ++k) {
    const int h = size.height() * (30 + 11 * ((k * 7) % 6)) / 100;
    QLinearGradient g(0, size.height() - h, 0, size.height());
    g.setColorAt(0, tint.lighter(130));
    g.setColorAt(1, tint);
    p.fillRect(gap + k * (w + gap), size.height() - h - gap, w, h, g);
  }
  p.end();
  return image.save(QString::fromStdString(file.string()), "PNG");
}

TEST_F(ConversationLooks, FileCardsAndImagesATurnMade) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path folder = dir.path().toStdString();
  std::ofstream(folder / "report.md") << "# Sales report\n\nQ3 grew by 12%.\n";
  std::ofstream(folder / "sales.csv") << "month,total\njul,120\naug,131\nsep,142\n";
  ASSERT_TRUE(write_chart(folder / "sales.png", QSize(480, 300), QColor(0x25, 0x63, 0xeb)));
  ASSERT_TRUE(write_chart(folder / "q1.png", QSize(200, 200), QColor(0x16, 0xa3, 0x4a)));
  ASSERT_TRUE(write_chart(folder / "q2.png", QSize(200, 200), QColor(0xd9, 0x77, 0x06)));
  ASSERT_TRUE(write_chart(folder / "q3.png", QSize(200, 200), QColor(0xdc, 0x26, 0x26)));

  open(860, 720);
  core::Thread thread;
  thread.id = 15;
  thread.project = folder;
  thread.items = {user("Plot the quarters"),
                  image_tool({folder / "q1.png", folder / "q2.png", folder / "q3.png"}),
                  turn_end(12000),
                  user("Write the report with the sales chart"),
                  shell("python plot.py sales.csv"),
                  tool("Write", core::ToolStatus::Done, "report.md"),
                  tool("Write", core::ToolStatus::Done, "sales.csv"),
                  reply("Wrote [the report](report.md) with ![the chart](sales.png)."),
                  ended(64000, 5200, 840, 31000)};
  view().show_thread(thread, ThreadActivity{});
  // The pictures are read off the UI thread; they show once they arrive.
  ASSERT_TRUE(ui_eventually([&] {
    for (const char* name : {"gallery-image-64", "gallery-image-65", "gallery-image-66",
                             "turn-generated-image-448"}) {
      auto* l = find<QLabel>(name);
      if (l == nullptr || l->pixmap().isNull()) return false;
    }
    return true;
  }));
  settle();
  QStringList texts;
  for (auto* l : view().findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("Generated 3 images")) << texts.join('|').toStdString();
  for (const char* name : {"gallery-image-64", "gallery-image-65", "gallery-image-66"}) {
    EXPECT_EQ(find(name)->size(), QSize(132, 132)) << name;
  }
  // The single chart keeps its shape inside the preview box.
  EXPECT_EQ(find("turn-generated-image-448")->size(), QSize(360, 225));
  // Two written documents: a card each, with kind, size and reveal.
  EXPECT_EQ(text_of("turn-file-card-name-448"), "report.md");
  EXPECT_EQ(text_of("turn-file-card-subtitle-448"),
            QStringLiteral("MD · %1 B").arg(std::filesystem::file_size(folder / "report.md")));
  EXPECT_EQ(text_of("turn-file-card-name-449"), "sales.csv");
  EXPECT_NE(find<QToolButton>("file-card-reveal-448"), nullptr);
  for (const char* name : {"turn-file-card-448", "turn-file-card-449", "turn-generated-image-448"}) {
    EXPECT_TRUE(on_screen(find(name))) << name;
  }
  // The two cards stand side by side without overlapping.
  const QRect a = find("turn-file-card-448")->geometry();
  const QRect b = find("turn-file-card-449")->geometry();
  EXPECT_FALSE(a.intersects(b));
  // Their names are not cut.
  for (const char* name : {"turn-file-card-name-448", "turn-file-card-name-449"}) {
    auto* l = find<QLabel>(name);
    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << name;
  }
  shot("conversation-files-and-images");
}

// Four finished turns, the last with its usage; wide enough for the rail.
core::Thread answered_thread() {
  core::Thread thread;
  thread.id = 16;
  thread.project = std::filesystem::path("/home/me/shop");
  const char* questions[] = {"What does the pricing module do?", "Where is the discount applied?",
                             "Is there a test for expired coupons?"};
  const char* answers[] = {"It turns a cart into a **total**: items, then discounts, then tax.",
                           "In `apply_discount` in `src/pricing.rs`, before tax.",
                           "No. Only valid coupons are tested."};
  for (int k = 0; k < 3; ++k) {
    thread.items.push_back(user(questions[k]));
    thread.items.push_back(read("src/pricing.rs"));
    thread.items.push_back(reply(answers[k]));
    thread.items.push_back(turn_end(8000 + 1000 * static_cast<uint64_t>(k)));
  }
  thread.items.push_back(user("Add one"));
  thread.items.push_back(thinking("**Writing the test**"));
  thread.items.push_back(tool("Edit", core::ToolStatus::Done, "tests/pricing.rs"));
  thread.items.push_back(shell("cargo test coupons"));
  thread.items.push_back(reply("Added `expired_coupon_is_refused`:\n\n```rust\n#[test]\nfn expired_coupon_is_refused() {\n"
                               "    let cart = cart_with(coupon(\"OLD\", yesterday()));\n"
                               "    assert_eq!(total(&cart), Err(Expired));\n}\n```\n\nIt passes."));
  thread.items.push_back(ended(95000, 12400, 1830, 88000));
  return thread;
}

TEST_F(ConversationLooks, TheRailAndTheUsageCardOfAFinishedTurn) {
  open(960, 640);
  const core::Thread thread = answered_thread();
  view().show_thread(thread, ThreadActivity{});
  settle();
  ASSERT_TRUE(view().rail()->isVisible());
  EXPECT_EQ(view().rail()->entries().size(), 4u);
  // One tick per turn, by the turn's row; the turn at the top of the view
  // is marked.
  const TurnRail* rail = view().rail();
  ASSERT_EQ(rail->ticks().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const TurnRail::Tick& tick = rail->ticks()[i];
    EXPECT_EQ(rail->entries()[tick.entry].row, i);
    EXPECT_EQ(tick.entry == rail->current(), i == view().list()->first_visible_row()) << i;
  }
  // Its hover card: the question and the start of the answer, as plain
  // lines.
  const QString tip = rail->tip_of(1);
  EXPECT_TRUE(tip.contains("Where is the discount applied?")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("apply_discount")) << tip.toStdString();
  // The footer: usage, copy, time; the turn's work folded as its duration.
  auto* worked = find<QPushButton>("worked-13");
  ASSERT_NE(worked, nullptr);
  EXPECT_EQ(worked->text(), "Worked for 1m 35s");
  auto* usage = find<QToolButton>("turn-usage-17");
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(on_screen(usage));
  EXPECT_TRUE(usage->toolTip().startsWith("Input  100k")) << usage->toolTip().toStdString();
  EXPECT_TRUE(usage->toolTip().contains("Cache read  88k (88%)")) << usage->toolTip().toStdString();
  EXPECT_TRUE(on_screen(find<QToolButton>("copy-answer-16")));
  EXPECT_TRUE(on_screen(find<QLabel>("turn-time-17")));
  // The reply's code block is drawn as a code block with its language and
  // copy button.
  auto* answer = find<QWidget>("msg-16");
  ASSERT_NE(answer, nullptr);
  const auto blocks = answer->findChildren<CodeBlockWidget*>();
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_TRUE(blocks[0]->body()->toPlainText().contains("fn expired_coupon_is_refused()"));
  EXPECT_TRUE(on_screen(blocks[0]->copy_button()));
  ASSERT_TRUE(shot_with_tip(usage, "conversation-rail-and-usage"));
  ASSERT_TRUE(shot_with_tip(view().rail(), "conversation-rail-hover", rail->ticks()[1].rect.center()));
}

// The rail stands in the rows' left margin: everything a row draws starts
// past the rail and a gap; without the rail (a narrow view) the rows take
// their margin back.
TEST_F(ConversationLooks, TheTextColumnStandsClearOfTheRail) {
  open(960, 640);
  view().show_thread(answered_thread(), ThreadActivity{});
  settle();
  ASSERT_TRUE(view().rail()->isVisible());
  const int rail_end = view().rail()->geometry().x() + view().rail()->width();
  auto lefts = [&] {
    std::vector<std::pair<QString, int>> out;
    for (size_t r = 0; r < view().list()->row_count(); ++r) {
      QWidget* row = view().list()->row_widget(r);
      if (!row) continue;
      for (QWidget* w : row->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(row) || w->width() == 0 || w->parentWidget() != row) continue;
        out.emplace_back(w->objectName(), w->mapTo(&view(), QPoint(0, 0)).x());
      }
    }
    return out;
  };
  const auto wide = lefts();
  ASSERT_GT(wide.size(), 8u);
  for (const auto& [name, x] : wide) EXPECT_GE(x, rail_end + 4) << name.toStdString();
  auto* answer = find<QWidget>("msg-16");
  ASSERT_NE(answer, nullptr);
  const int wide_left = answer->mapTo(&view(), QPoint(0, 0)).x();

  window_->resize(700, 640);
  ASSERT_TRUE(ui_eventually([&] {
    settle();
    return view().rail()->isHidden() && find<QWidget>("msg-16") != nullptr &&
           find<QWidget>("msg-16")->mapTo(&view(), QPoint(0, 0)).x() < wide_left;
  }));
  for (const auto& [name, x] : lefts()) EXPECT_GE(x, 24) << name.toStdString();
  EXPECT_LT(find<QWidget>("msg-16")->mapTo(&view(), QPoint(0, 0)).x(), rail_end);
}

// Counts the icons drawn in the list's rows (label pictures and button
// icons) that have an opaque pixel of `colour`.
int icons_tinted(const VirtualList& list, const QColor& colour) {
  auto tinted = [&](const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 255 && std::abs(c.red() - colour.red()) <= 2 && std::abs(c.green() - colour.green()) <= 2 &&
            std::abs(c.blue() - colour.blue()) <= 2) {
          return true;
        }
      }
    }
    return false;
  };
  int n = 0;
  for (size_t r = 0; r < list.row_count(); ++r) {
    QWidget* row = list.row_widget(r);
    if (!row) continue;
    for (auto* label : row->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull() && tinted(label->pixmap().toImage())) ++n;
    }
    for (auto* button : row->findChildren<QAbstractButton*>()) {
      if (!button->icon().isNull() && tinted(button->icon().pixmap(QSize(16, 16)).toImage())) ++n;
    }
  }
  return n;
}

// The window's theme turns from light to dark while the transcript shows:
// rows made in the light theme are made again, their icons in the dark
// theme's colours, and so is the "Latest" button's arrow.
TEST_F(ConversationLooks, RowsMadeBeforeAThemeChangeTakeItsIconColours) {
  open(860, 560);
  view().show_thread(streaming_thread(), ThreadActivity{true, false, std::nullopt});
  settle();
  const QPalette light = theme_palette(build_theme("system", false, Typography{}));
  const QPalette dark = theme_palette(build_theme("system", true, Typography{}));
  const QColor light_muted = light.color(QPalette::PlaceholderText);
  const QColor dark_muted = dark.color(QPalette::PlaceholderText);
  ASSERT_NE(light_muted, dark_muted);
  ASSERT_NE(light.color(QPalette::Text), dark.color(QPalette::Text));
  ASSERT_GT(icons_tinted(*view().list(), light_muted), 0);
  ASSERT_EQ(icons_tinted(*view().list(), dark_muted), 0);

  window_->setPalette(dark);
  ASSERT_TRUE(ui_eventually([&] {
    settle();
    return icons_tinted(*view().list(), dark_muted) > 0;
  }));
  EXPECT_EQ(icons_tinted(*view().list(), light_muted), 0);
  EXPECT_EQ(icons_tinted(*view().list(), light.color(QPalette::Text)), 0);
  // The rows kept their texts and the running step its spinner.
  EXPECT_EQ(text_of("tool-8"), "Running cargo test --workspace");
  EXPECT_EQ(turning_spinners(), 1);
  // The arrow of "Latest", though hidden now, is redrawn too.
  const QImage arrow = view().latest_button()->icon().pixmap(QSize(16, 16)).toImage();
  int dark_pixels = 0;
  for (int y = 0; y < arrow.height(); ++y) {
    for (int x = 0; x < arrow.width(); ++x) {
      const QColor c = arrow.pixelColor(x, y);
      dark_pixels += c.alpha() == 255 && c.rgb() == dark_muted.rgb() ? 1 : 0;
    }
  }
  EXPECT_GT(dark_pixels, 0);
  // The rail's ticks too: the current one in the text colour, the others
  // in the mid colour of the dark theme.
  ASSERT_TRUE(view().rail()->isVisible());
  TurnRail* rail = view().rail();
  const QImage drawn = rail->grab().toImage();
  for (const TurnRail::Tick& tick : rail->ticks()) {
    const QColor centre = drawn.pixelColor(tick.rect.center());
    const QColor want = dark.color(tick.entry == rail->current() ? QPalette::Text : QPalette::Mid);
    EXPECT_EQ(centre.rgb(), want.rgb()) << tick.entry;
  }
  const size_t ticks = rail->ticks().size();
  EXPECT_EQ(ticks, 2u);
  shot("conversation-theme-switched-dark");
}

// A reply with an emoji: the glyph is drawn from the colour emoji font, so
// its place holds coloured pixels where the words beside it have none.
TEST_F(ConversationLooks, AnEmojiInAReplyIsDrawnInColour) {
  if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
    GTEST_SKIP() << "The colour emoji font (Debian package fonts-noto-color-emoji) is not installed; "
                    "scripts/install-deps installs it.";
  }
  open(860, 400);
  core::Thread thread;
  thread.id = 31;
  thread.items = {user("How did the release go?"),
                  reply("Shipped \U0001F389 and tagged as **v2.4**.\n\nThe changelog is up to date."),
                  turn_end(6000)};
  view().show_thread(thread, ThreadActivity{});
  settle();
  auto* answer = find<QTextBrowser>("msg-1");
  ASSERT_NE(answer, nullptr);
  const QString plain = answer->toPlainText();
  const qsizetype at = plain.indexOf(QString::fromUtf8("\U0001F389"));
  ASSERT_GE(at, 0) << plain.toStdString();
  // The box of the characters [from, to) in the text view's viewport.
  auto box = [&](qsizetype from, qsizetype to) {
    QTextCursor c(answer->document());
    c.setPosition(static_cast<int>(from));
    const QRect start = answer->cursorRect(c);
    c.setPosition(static_cast<int>(to));
    const QRect end = answer->cursorRect(c);
    return QRect(QPoint(start.left() + 1, start.top()), QPoint(end.left() - 1, start.bottom()));
  };
  auto coloured = [&](const QRect& r) {
    const QImage image = answer->viewport()->grab(r).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).hsvSaturation() > 100 ? 1 : 0;
    }
    return n;
  };
  const QRect emoji = box(at, at + 2);
  ASSERT_GT(emoji.width(), 4);
  const QRect word = box(0, at - 1);  // "Shipped"
  ASSERT_GT(word.width(), emoji.width());
  EXPECT_GT(coloured(emoji), emoji.width() * emoji.height() / 8);
  EXPECT_EQ(coloured(word), 0);
  shot("conversation-emoji-reply");
}

TEST_F(ConversationLooks, LatestShowsAfterScrollingUpWhileATurnStreams) {
  open(860, 560);
  core::Thread thread = answered_thread();
  for (const char* q : {"And the changelog?", "Bump the version too"}) {
    thread.items.push_back(user(q));
    thread.items.push_back(reply("Done: one line under **Unreleased**.\n\n- Expired coupons are refused.\n"
                                 "- The cart total of an empty cart is zero."));
    thread.items.push_back(turn_end(4000));
  }
  thread.items.push_back(user("Now write the release notes"));
  thread.items.push_back(thinking("**Gathering the changes**"));
  thread.items.push_back(reply("## Release 2.4\n\nThis release"));
  const ThreadActivity busy{true, false, std::nullopt};
  view().show_thread(thread, busy);
  settle();
  ASSERT_TRUE(view().list()->following());
  EXPECT_TRUE(view().latest_button()->isHidden());
  // Scrolled up to the second turn while the reply streams.
  view().list()->scroll_to_row(1);
  settle();
  EXPECT_FALSE(view().list()->following());
  EXPECT_EQ(view().list()->first_visible_row(), 1u);
  thread.items.back().get<core::AssistantItem>()->text += " refuses expired coupons and fixes the empty cart.";
  view().show_thread(thread, busy);
  settle();
  // The view stays where the user put it, and offers the way back.
  EXPECT_EQ(view().list()->first_visible_row(), 1u);
  EXPECT_FALSE(view().list()->following());
  QPushButton* latest = view().latest_button();
  EXPECT_TRUE(latest->isVisible());
  EXPECT_EQ(latest->text(), "Latest");
  EXPECT_EQ(latest->objectName(), "jump-to-latest");
  EXPECT_TRUE(view().rect().contains(latest->geometry())) << "inside the view";
  EXPECT_GE(latest->width(), latest->fontMetrics().horizontalAdvance(latest->text()));
  shot("conversation-latest");

  latest->click();
  settle();
  EXPECT_TRUE(view().list()->following());
  EXPECT_TRUE(latest->isHidden());
}

TEST_F(ConversationLooks, AnotherDevicesThreadThatFailedToLoad) {
  open(860, 480);
  view().show_remote_load(21, false, std::string("Could not reach laptop: ssh: connect to host laptop port 22: "
                                                 "Connection refused"));
  settle();
  auto* face = find("remote-load");
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->isVisible());
  EXPECT_FALSE(view().list()->isVisible());
  EXPECT_EQ(text_of("remote-load-title"), "Could not load conversation");
  EXPECT_GT(find<QLabel>("remote-load-title")->fontInfo().pixelSize(), view().fontInfo().pixelSize());
  auto* error = find<QLabel>("remote-load-error");
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->textFormat(), Qt::PlainText);
  EXPECT_TRUE(error->text().endsWith("Connection refused"));
  // The long error wraps inside its column, with the height its lines
  // need, instead of being cut after its first line.
  EXPECT_TRUE(view().rect().contains(QRect(error->mapTo(&view(), QPoint(0, 0)), error->size())));
  EXPECT_LE(error->width(), 420);
  EXPECT_GE(error->height(), error->heightForWidth(error->width()));
  EXPECT_GT(error->height(), error->fontMetrics().lineSpacing());
  auto* retry = find<QPushButton>("retry-remote-load");
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->text(), "Retry");
  EXPECT_FALSE(find<QLabel>("remote-load-icon")->pixmap().isNull());
  shot("conversation-load-error");
}

TEST_F(ConversationLooks, TheEmptyFaceOfANewChat) {
  open(860, 480);
  view().show_nothing();
  settle();
  auto* face = find("empty-chat");
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->isVisible());
  EXPECT_FALSE(view().list()->isVisible());
  auto* heading = find<QLabel>("empty-chat-heading");
  EXPECT_EQ(heading->text(), "What should we work on?");
  // The heading is well over twice the theme's text size (set in pixels).
  EXPECT_GE(heading->fontInfo().pixelSize(), 2 * view().fontInfo().pixelSize());
  EXPECT_TRUE(on_screen(heading));
  EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()));
  EXPECT_TRUE(view().latest_button()->isHidden());
  EXPECT_TRUE(view().rail()->isHidden());
  shot("conversation-empty");
}

// Switches the interface to Simplified Chinese for a test's life.
struct InChinese {
  InChinese() : before(core::i18n_current_language()) { core::i18n_set_language(core::kLangSimplifiedChinese); }
  ~InChinese() { core::i18n_set_language(before); }
  InChinese(const InChinese&) = delete;
  InChinese& operator=(const InChinese&) = delete;
  std::uint8_t before;
};

// A finished turn and a running one in Simplified Chinese: the work fold,
// the working line and the footer in the interface's language, the user's
// and the agent's Chinese texts as written.
TEST_F(ConversationLooks, ATranscriptInSimplifiedChinese) {
  InChinese chinese;
  open(860, 560);
  core::Thread thread;
  thread.id = 23;
  thread.items = {user("\u4e3a\u4ec0\u4e48\u7a7a\u8d2d\u7269\u8f66\u7ed3\u8d26\u4f1a\u5931\u8d25\uff1f"),
                  read("src/cart.rs"),
                  shell("cargo test"),
                  reply("\u8d2d\u7269\u8f66\u603b\u4ef7\u9664\u4ee5\u5546\u54c1\u6570\u91cf\u3002"
                        "\u6ca1\u6709\u5546\u54c1\u65f6\u4f1a\u9664\u4ee5\u96f6\uff1b"
                        "`cart_total()` \u5e94\u8be5\u63d0\u524d\u8fd4\u56de\u3002"),
                  ended(12000, 5200, 830, 41000),
                  user("\u4fee\u590d\u5e76\u8fd0\u884c\u6d4b\u8bd5"),
                  shell("cargo test --workspace", core::ToolStatus::Running)};
  ThreadActivity running;
  running.running = true;
  view().show_thread(thread, running);
  settle();
  QPushButton* worked = nullptr;
  for (auto* b : view().findChildren<QPushButton*>()) {
    if (b->objectName().startsWith("worked-")) worked = b;
  }
  ASSERT_NE(worked, nullptr);
  EXPECT_EQ(worked->text(), QString::fromStdString(core::i18n_translate_fmt("Worked for {s}s", {{"s", "12"}})));
  EXPECT_NE(worked->text(), "Worked for 12s");
  QStringList texts;
  for (auto* l : view().findChildren<QLabel*>()) texts << l->text();
  const QString question = QString::fromUtf8("\u4e3a\u4ec0\u4e48\u7a7a\u8d2d\u7269\u8f66\u7ed3\u8d26\u4f1a\u5931\u8d25\uff1f");
  EXPECT_TRUE(texts.contains(question)) << texts.join('|').toStdString();
  EXPECT_EQ(turning_spinners(), 1);
  shot("conversation-zh-CN");
}

// Another device's failed load in Simplified Chinese, in a dark theme.
TEST_F(ConversationLooks, TheLoadErrorInSimplifiedChinese) {
  InChinese chinese;
  open(860, 480, "default-dark", true);
  view().show_remote_load(22, false, std::string("\u65e0\u6cd5\u8fde\u63a5\u5230 laptop\uff1a"
                                                 "Connection refused"));
  settle();
  EXPECT_TRUE(find("remote-load")->isVisible());
  EXPECT_EQ(text_of("remote-load-title"), "\u65e0\u6cd5\u52a0\u8f7d\u5bf9\u8bdd");
  auto* retry = find<QPushButton>("retry-remote-load");
  ASSERT_NE(retry, nullptr);
  EXPECT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->text(), "\u91cd\u8bd5");
  EXPECT_GE(retry->width(), retry->fontMetrics().horizontalAdvance(retry->text()));
  // The error is the device's own words, shown as they came.
  auto* error = find<QLabel>("remote-load-error");
  EXPECT_GE(error->height(), error->heightForWidth(error->width()));
  EXPECT_EQ(text_of("remote-load-error"), "\u65e0\u6cd5\u8fde\u63a5\u5230 laptop\uff1aConnection refused");
  EXPECT_EQ(view().palette().color(QPalette::Window),
            theme_palette(build_theme("default-dark", true, {})).color(QPalette::Window));
  shot("conversation-load-error-zh-CN");
}

core::ChatItem edit(std::string path, std::string code) {
  core::ChatItem item = tool("Edit", core::ToolStatus::Done, std::move(path));
  item.get<core::ToolItem>()->code = std::move(code);
  return item;
}

// An opened edit shows its change in a box as high as the change, up to
// 260 px: a one-line change and a line wider than the box show whole with
// no scroll bar (the long one wrapped), a long change fills the box and
// scrolls.
TEST_F(ConversationLooks, AnOpenedEditsBoxFitsItsChange) {
  open(860, 720);
  std::string many;
  for (int i = 0; i < 60; ++i) many += "+  line " + std::to_string(i) + ";\n";
  struct Case {
    const char* name;
    std::string code;
    bool scrolls;
  };
  const Case cases[] = {
      {"one line", "-  return 0;", false},
      {"one long line", "+  printf(\"" + std::string(260, 'w') + "\");", false},
      {"two lines", "-  return 0;\n+  return run(argc, argv);", false},
      {"sixty lines", many, true},
  };
  uint64_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::Thread thread;
    thread.id = ++id;
    thread.project = std::filesystem::path("/home/me/app");
    thread.items = {user("Make main return the runner's status"), edit("src/main.c", c.code),
                    shell("make test", core::ToolStatus::Running)};
    view().show_thread(thread, ThreadActivity{true, false, std::nullopt});
    settle();
    auto* header = find<QLabel>("tool-1");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Edited src/main.c");
    QTest::mouseClick(header, Qt::LeftButton);
    settle();
    auto* box = find<QPlainTextEdit>("tool-output-1");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(ui_eventually([&] { return box->isVisible() && box->width() > 0; }));
    settle();
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    EXPECT_EQ(box->verticalScrollBar()->isVisible(), c.scrolls);
    EXPECT_LE(box->height(), 260);
    if (c.scrolls) {
      EXPECT_EQ(box->height(), 260);
    } else {
      // Every line in view: nothing to scroll to, the end above the
      // box's bottom edge, and no more than a line's room to spare.
      EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
      QTextCursor end(box->document());
      end.movePosition(QTextCursor::End);
      EXPECT_LE(box->cursorRect(end).bottom(), box->viewport()->height());
      EXPECT_LT(box->viewport()->height() - box->cursorRect(end).bottom(), box->fontMetrics().lineSpacing());
      EXPECT_EQ(box->toPlainText().toStdString(), c.code);
    }
    // The box stays inside its row: the next row starts below it.
    const int box_bottom = box->mapTo(&view(), QPoint(0, box->height())).y();
    auto* next = find("tool-2");
    ASSERT_NE(next, nullptr);
    EXPECT_LE(box_bottom, next->mapTo(&view(), QPoint(0, 0)).y());
    if (std::string_view(c.name) == "one line") shot("conversation-edit-one-line");
    if (std::string_view(c.name) == "one long line") shot("conversation-edit-long-line");
  }
}

// A short message is one line in a bubble as wide as its words; a long
// one wraps at 82 % of the row.
TEST_F(ConversationLooks, AUserBubbleIsAsWideAsItsText) {
  open(860, 560);
  const std::string long_text =
      "Please read through the checkout module, find every place where the cart total is divided by the "
      "number of items, and guard each of them so that an empty cart returns zero instead of failing.";
  core::Thread thread;
  thread.id = 50;
  thread.items = {user("Run the tests"), reply("Done."), turn_end(1000), user("Fix it, then run the tests again"),
                  reply("Done."), turn_end(1000), user(long_text), reply("Done."), turn_end(1000)};
  view().show_thread(thread, ThreadActivity{});
  settle();
  struct Case {
    int index;
    bool wraps;
  };
  for (const Case c : {Case{0, false}, Case{3, false}, Case{6, true}}) {
    SCOPED_TRACE(c.index);
    auto* bubble = find(QStringLiteral("user-bubble-%1").arg(c.index));
    auto* text = find<QLabel>(QStringLiteral("user-message-%1").arg(c.index));
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(text, nullptr);
    QWidget* row = bubble->parentWidget();
    const int cap = row->width() * 82 / 100;
    const int words = text->fontMetrics().horizontalAdvance(text->text());
    const int line = text->fontMetrics().lineSpacing();
    EXPECT_EQ(bubble->geometry().right(), row->rect().right());
    EXPECT_LE(bubble->width(), cap);
    if (c.wraps) {
      EXPECT_EQ(bubble->width(), cap);
      EXPECT_GE(text->height(), 2 * line);
    } else {
      // One line: the words and the 16 px sides, with a pixel or two spare.
      EXPECT_LT(text->height(), 2 * line);
      EXPECT_GE(text->width(), words);
      EXPECT_LE(bubble->width(), words + 2 * 16 + 4);
    }
    // The whole text is drawn: the label is as high as its text needs.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  }
  shot("conversation-user-bubbles");
}

// A reply's table aligns each column as its delimiter row says: "--:" to
// the right, ":-:" centred, others to the left.
TEST_F(ConversationLooks, AReplysTableAlignsItsColumns) {
  open(860, 560);
  core::Thread thread;
  thread.id = 60;
  thread.items = {user("Sizes?"),
                  reply("| File | Bytes | Kind |\n|---|--:|:-:|\n| main.c | 12 | source |\n"
                        "| app.bin | 3456789 | binary, stripped |\n"),
                  turn_end(1000)};
  view().show_thread(thread, ThreadActivity{});
  settle();
  QWidget* msg = find("msg-1");
  ASSERT_NE(msg, nullptr);
  auto* text = msg->findChild<QTextBrowser*>();
  if (!text) text = qobject_cast<QTextBrowser*>(msg);
  ASSERT_NE(text, nullptr);
  QTextTable* table = nullptr;
  for (QTextFrame* f : text->document()->rootFrame()->childFrames())
    if ((table = qobject_cast<QTextTable*>(f))) break;
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columns(), 3);
  // Where a cell's text starts and ends, in the view's pixels.
  auto span = [&](int row, int col) {
    const QTextTableCell cell = table->cellAt(row, col);
    const QRect first = text->cursorRect(cell.firstCursorPosition());
    const QRect last = text->cursorRect(cell.lastCursorPosition());
    return std::pair{first.left(), last.left()};
  };
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(span(row, 0).first, span(0, 0).first) << "the first column starts its texts together";
    EXPECT_NEAR(span(row, 1).second, span(0, 1).second, 1) << "the bytes end together";
    EXPECT_NEAR(span(row, 2).first + span(row, 2).second, span(0, 2).first + span(0, 2).second, 2)
        << "the kinds share their middle";
  }
  EXPECT_GT(span(1, 1).first, span(2, 1).first) << "a shorter number starts further right";
  shot("conversation-reply-table");
}

}  // namespace
}  // namespace mirvane::desktop
