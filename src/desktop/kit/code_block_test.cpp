#include "desktop/kit/code_block.h"

#include "desktop/kit/kit_context.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/picture_testing.h"
#include "shots.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

namespace mirvane::desktop {
namespace {

TEST(CodeBlockCopy, OnlyTheLastCopysTimerEndsTheCopiedState) {
  CodeBlockCopy state;
  int notified = 0;
  state.changed.connect([&] { ++notified; });
  EXPECT_FALSE(state.copied());
  const uint64_t first = state.mark_copied();
  const uint64_t second = state.mark_copied();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  state.expire(first);
  EXPECT_TRUE(state.copied());
  state.expire(second);
  EXPECT_FALSE(state.copied());
  state.expire(second);
  EXPECT_EQ(notified, 3);
}

TEST(CodeBlockKey, StableAndDistinctPerViewAndBlock) {
  const uint64_t view_a = code_block_view_key("message-7-text");
  const uint64_t view_b = code_block_view_key("message-8-text");
  EXPECT_EQ(view_a, code_block_view_key("message-7-text"));
  EXPECT_NE(view_a, view_b);
  EXPECT_EQ(code_block_key(view_a, 3), code_block_key(view_a, 3));
  EXPECT_EQ(code_block_key(view_a, std::nullopt), code_block_key(view_a, 0));
  EXPECT_NE(code_block_key(view_a, 0), code_block_key(view_a, 1));
  EXPECT_NE(code_block_key(view_a, 1), code_block_key(view_b, 1));
  // The two words are not interchangeable.
  EXPECT_NE(code_block_key(1, 2), code_block_key(2, 1));
}

// A small text view standing in for the Markdown view: its blocks rendered
// through the renderer under one view key, states kept by the window.
class HostView : public QWidget {
 public:
  HostView(KitContext& kit, const BuiltTheme& theme, CodeBlockStates& states,
           const std::string& element_id, const std::vector<CodeBlockRecord>& blocks) {
    auto* column = new QVBoxLayout(this);
    const uint64_t view_key = code_block_view_key(element_id);
    for (const auto& block : blocks) column->addWidget(code_block_renderer(kit.renders, theme, view_key, block, states));
  }
  std::vector<CodeBlockWidget*> blocks() const {
    const auto found = findChildren<CodeBlockWidget*>();
    return {found.begin(), found.end()};
  }
};

std::vector<CodeBlockRecord> two_blocks() {
  return {code_block_record(0, "rust", "fn main() {}"), code_block_record(1, std::nullopt, "ls -la")};
}

QString tooltip_of(CodeBlockWidget* block) {
  const auto found = block->findChildren<QWidget*>(QRegularExpression("^button-tooltip:"));
  return found.size() == 1 ? found.front()->objectName() : QString("none");
}

TEST(CodeBlockRenderer, FrameHeaderAndBodyPerBlock) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("default-dark", true, Typography{});
  CodeBlockRecord other;
  other.index = 2;
  other.display_text = "just text";
  other.payload = std::string("a table");
  auto blocks = two_blocks();
  blocks.push_back(other);
  HostView view(kit, theme, states, "message-1", blocks);
  ASSERT_EQ(view.blocks().size(), 2u);

  const uint64_t key0 = code_block_key(code_block_view_key("message-1"), 0);
  auto* first = view.findChild<CodeBlockWidget*>(QStringLiteral("code-block-%1").arg(key0));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->findChild<QToolButton*>(QStringLiteral("code-block-copy-%1").arg(key0)), nullptr);
  auto* body = first->findChild<QTextBrowser*>(QStringLiteral("code-block-body-%1").arg(key0));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->toPlainText().contains("fn main() {}"));
  EXPECT_EQ(first->findChild<QLabel*>("code-block-language")->text(), "rust");
  EXPECT_EQ(tooltip_of(first), "button-tooltip:Copy");

  // No language: "text", and still a copy button.
  const uint64_t key1 = code_block_key(code_block_view_key("message-1"), 1);
  auto* second = view.findChild<CodeBlockWidget*>(QStringLiteral("code-block-%1").arg(key1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->findChild<QLabel*>("code-block-language")->text(), "text");
  EXPECT_NE(second->copy_button(), nullptr);

  // Any other payload: its display text, no frame, no button.
  QList<QLabel*> labels = view.findChildren<QLabel*>();
  const auto plain = std::find_if(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "just text"; });
  ASSERT_NE(plain, labels.end());
  EXPECT_EQ(qobject_cast<CodeBlockWidget*>((*plain)->parentWidget()), nullptr);
  EXPECT_EQ(view.findChildren<QToolButton*>().size(), 2);
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
         std::abs(a.blue() - b.blue()) <= 3 && std::abs(a.alpha() - b.alpha()) <= 3;
}

// The block in its theme's colours: a 1 px border, the muted background
// inside it (under the code too), the header's line, the language in the
// muted text colour, and a copy button with no panel even under the mouse.
TEST(CodeBlockRenderer, TheBlockIsDrawnInItsThemesColours) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  for (const char* name : {"default-dark", "daylight"}) {
    const BuiltTheme theme = build_theme(name, std::string_view(name) == "default-dark", Typography{});
    HostView view(kit, theme, states, "message-1", {code_block_record(0, "rust", "fn main() {}")});
    // Standing on a base, as in a reply.
    view.setBackgroundRole(QPalette::Base);
    view.resize(420, 160);
    view.show();
    CodeBlockWidget* block = view.blocks().at(0);
    QApplication::processEvents();
    const QImage drawn = block->grab().toImage();
    const QColor background = theme_color(theme, ThemeSlot::MutedBackground);
    const QColor border = theme_color(theme, ThemeSlot::Border2);
    const int mid = block->height() / 2;
    // The border's left edge, at the middle of the block's height.
    const QColor edge = drawn.pixelColor(0, mid);
    EXPECT_TRUE(near(edge, border)) << name << " " << edge.name(QColor::HexArgb).toStdString() << " "
                                    << border.name(QColor::HexArgb).toStdString();
    // Inside: the background, also where the code's view stands (right of
    // its text, which is short).
    EXPECT_EQ(drawn.pixelColor(block->width() / 2, 8).rgb(), background.rgb()) << name;
    const QRect body = block->body()->geometry();
    EXPECT_EQ(drawn.pixelColor(body.right() - 4, body.center().y()).rgb(), background.rgb()) << name;
    // The header's bottom line differs from the background.
    const QWidget* header = block->findChild<QWidget*>("code-block-header");
    ASSERT_NE(header, nullptr);
    EXPECT_NE(drawn.pixelColor(block->width() / 2, header->geometry().bottom()).rgb(), background.rgb()) << name;
    // The language's darkest pixel is the muted text colour.
    QLabel* language = block->findChild<QLabel*>("code-block-language");
    const QImage label = block->grab(language->geometry().translated(language->parentWidget()->pos())).toImage();
    QColor darkest = background;
    for (int y = 0; y < label.height(); ++y)
      for (int x = 0; x < label.width(); ++x) {
        const QColor c = label.pixelColor(x, y);
        const bool dark = std::string_view(name) == "daylight";
        if (dark ? c.lightness() < darkest.lightness() : c.lightness() > darkest.lightness()) darkest = c;
      }
    EXPECT_TRUE(near(darkest, theme_color(theme, ThemeSlot::MutedText))) << name << " " << darkest.name().toStdString();
    // Under the mouse, the copy button still shows only its icon: its
    // corner keeps the background.
    QToolButton* copy = block->copy_button();
    QTest::mouseMove(copy, copy->rect().center());
    QEnterEvent enter(QPointF(copy->rect().center()), QPointF(copy->rect().center()),
                      QPointF(copy->mapToGlobal(copy->rect().center())));
    QApplication::sendEvent(copy, &enter);
    ASSERT_TRUE(copy->underMouse()) << name;
    const QImage hovered = block->grab().toImage();
    EXPECT_EQ(hovered.pixelColor(copy->mapTo(block, QPoint(1, 1))).rgb(), background.rgb()) << name;
  }
}

// Whether the character at `column` of the body's first line has a colour
// of its own.
bool coloured_at(CodeBlockWidget* block, int column) {
  const QTextBlock line = block->body()->document()->firstBlock();
  for (const auto& r : line.layout()->formats())
    if (column >= r.start && column < r.start + r.length && r.format.hasProperty(QTextFormat::ForegroundBrush))
      return true;
  return false;
}

TEST(CodeBlockRenderer, TheCodeIsHighlightedInTheBlocksLanguage) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("codex", false, Typography{});
  struct Case {
    std::optional<std::string_view> language;
    std::string_view code;
    bool coloured;  // the first word
  };
  const Case cases[] = {
      {"rust", "fn main() {}", true},   {"C++", "return 0;", true},     {"py", "def f(): pass", true},
      {"sh", "echo hi", true},          {"TypeScript", "const x = 1;", true}, {std::nullopt, "fn main() {}", false},
      {"brainfudge", "fn main() {}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language.value_or("none")));
    HostView view(kit, theme, states, "message-9", {code_block_record(0, c.language, c.code)});
    ASSERT_EQ(view.blocks().size(), 1u);
    CodeBlockWidget* block = view.blocks().front();
    EXPECT_EQ(block->body()->toPlainText(), QString::fromUtf8(c.code.data(), static_cast<qsizetype>(c.code.size())));
    EXPECT_EQ(coloured_at(block, 0), c.coloured);
    EXPECT_TRUE(block->body()->document()->defaultFont().fixedPitch() ||
                QFontInfo(block->body()->document()->defaultFont()).fixedPitch());
  }
}

TEST(CodeBlockRenderer, CopyMarksOnlyItsBlockUntilItsTimerEnds) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  HostView view(kit, theme, states, "message-1", two_blocks());
  HostView same_text_elsewhere(kit, theme, states, "preview-1", two_blocks());
  view.show();
  auto blocks = view.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  CodeBlockWidget* first = blocks[0]->key() == code_block_key(code_block_view_key("message-1"), 0) ? blocks[0] : blocks[1];
  CodeBlockWidget* second = first == blocks[0] ? blocks[1] : blocks[0];

  QTest::mouseClick(first->copy_button(), Qt::LeftButton);
  EXPECT_TRUE(states.find(first->key())->copied());
  EXPECT_EQ(tooltip_of(first), "button-tooltip:Copied");
  EXPECT_EQ(first->copy_button()->toolTip(), "Copied");
  EXPECT_EQ(tooltip_of(second), "button-tooltip:Copy");
  view.resize(640, view.sizeHint().height());
  mirvane::testing::save_shot(&view, "code-blocks-copied-and-idle");
  for (auto* other : same_text_elsewhere.blocks()) {
    EXPECT_EQ(tooltip_of(other), "button-tooltip:Copy");
    EXPECT_FALSE(states.find(other->key())->copied());
  }
  // A rebuilt view of the same text finds the block's state.
  HostView rebuilt(kit, theme, states, "message-1", two_blocks());
  bool rebuilt_copied = false;
  for (auto* b : rebuilt.blocks())
    if (b->key() == first->key()) rebuilt_copied = tooltip_of(b) == "button-tooltip:Copied";
  EXPECT_TRUE(rebuilt_copied);

  EXPECT_TRUE(testing::eventually_pumping([&] { return !states.find(first->key())->copied(); }));
  EXPECT_EQ(tooltip_of(first), "button-tooltip:Copy");
}

TEST(CodeBlockRenderer, ReleasedStateIsLeftAloneByItsTimer) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  std::weak_ptr<CodeBlockCopy> weak;
  {
    HostView view(kit, theme, states, "message-2", two_blocks());
    CodeBlockWidget* block = view.blocks().front();
    QTest::mouseClick(block->copy_button(), Qt::LeftButton);
    weak = states.find(block->key());
    states.release(block->key());
  }
  // A timer started after the block's, with an interval no coarse timer's
  // slack can reorder: once it fired, the block's has fired into nothing.
  QTimer after_its_timer;
  after_its_timer.setSingleShot(true);
  after_its_timer.start(2 * kCopiedFor);
  EXPECT_TRUE(testing::eventually_pumping([&] { return weak.expired(); }));
  EXPECT_TRUE(testing::eventually_pumping([&] { return !after_its_timer.isActive(); }));
}

// A block standing on a ground paints its frame from a kept picture made
// on the ground's colour: what it draws is what a block painted directly
// draws, in a dark and a light theme, after the ground takes a new colour
// and after the block is made wider. A block told of no ground never has a
// picture.
TEST(CodeBlockRenderer, AFramePictureDrawsWhatADirectPaintDraws) {
  testing::offscreen_app();
  KitContext kit;
  CodeBlockStates states;
  for (const char* name : {"default-dark", "daylight"}) {
    SCOPED_TRACE(name);
    const bool dark = std::string_view(name) == "default-dark";
    const BuiltTheme theme = build_theme(name, dark, Typography{});
    const QColor ground = dark ? QColor(22, 22, 24) : QColor(Qt::white);
    const auto shown = [&](bool pictured) {
      auto view = std::make_unique<HostView>(kit, theme, states, "message-4",
                                             std::vector{code_block_record(0, "rust", "fn main() {\n  run();\n}")});
      CodeBlockWidget* block = view->blocks().front();
      if (pictured) block->set_picture_ground(view.get());
      testing::show_on_ground(*view, ground, QSize(420, 200), *block->copy_button());
      return view;
    };
    const auto direct = shown(false);
    const auto pictured = shown(true);
    CodeBlockWidget* block = pictured->blocks().front();
    const auto made = [&] { return block->frame_picture_valid(); };
    const QImage want = direct->grab().toImage();
    EXPECT_EQ(pictured->grab().toImage(), want);
    ASSERT_TRUE(testing::paint_until_pictured(*pictured, made));
    EXPECT_EQ(pictured->grab().toImage(), want);

    testing::expect_follows_window_colour(*pictured, *direct, made, dark ? QColor(40, 30, 60) : QColor(240, 236, 228));

    for (QWidget* view : {static_cast<QWidget*>(pictured.get()), static_cast<QWidget*>(direct.get())})
      view->resize(520, 200);
    const QImage wider = direct->grab().toImage();
    EXPECT_EQ(pictured->grab().toImage(), wider);
    ASSERT_TRUE(testing::paint_until_pictured(*pictured, made));
    EXPECT_EQ(pictured->grab().toImage(), wider);

    CodeBlockWidget* unpictured = direct->blocks().front();
    testing::expect_painted_directly(*direct, [&] { return unpictured->frame_picture_valid(); }, wider);
  }
}

TEST(CodeBlockOnX, CopyPutsTheCodeOnTheClipboard) {
  if (!testing::x_app()) return;
  KitContext kit;
  CodeBlockStates states;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  HostView view(kit, theme, states, "message-3",
                {code_block_record(0, "sh", "echo 'héllo'\nexit 3")});
  view.show();
  QTest::mouseClick(view.blocks().front()->copy_button(), Qt::LeftButton);
  EXPECT_EQ(testing::run_serving_events({"xclip", "-o", "-selection", "clipboard"}),
            "echo 'héllo'\nexit 3");
}

}  // namespace
}  // namespace mirvane::desktop
