#include "desktop/kit/code_block.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/kit/code_highlighter.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/picture_label.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/kit/syntax_grammars.h"
#include "desktop/kit/text_picture.h"
#include "desktop/kit/text_helpers.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace mirvane::desktop {

namespace {

constexpr int kIconPx = 14;
constexpr int kButtonPx = 24;
// The code's least margin from the block's edge, inside its frame.
constexpr int kCodeMargin = 12 + 2;
// The language label's inset from the header's start.
constexpr int kLanguageInset = 14;

QString element_id(const char* name, uint64_t key) {
  return QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(key);
}

// Keeps left-button presses on the copy button from reaching the
// surrounding view.
class PressStop : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      e->accept();
      return;
    }
    QWidget::mousePressEvent(e);
  }
};

// The copy button: its icon alone, with no panel at rest or on hover,
// painted from a kept picture on the block's fill.
class BareIconButton : public PictureToolButton {
 public:
  using PictureToolButton::PictureToolButton;

 protected:
  void paint_button(QPaintEvent*) override {
    QPainter p(this);
    icon().paint(&p, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
};

// The nested text view: the code in the fixed-width font, highlighted in
// its language, as tall as its content, painted from a picture of its
// last paint on the block's `background` while nothing it shows changed.
class CodeBody : public QTextBrowser {
 public:
  CodeBody(const QString& code, std::string_view language, const QColor& background, QWidget* parent)
      : QTextBrowser(parent) {
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    // The block's background shows through.
    viewport()->setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::NoWrap);
    setViewportMargins(14, 10, 14, 12);
    document()->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setPlainText(code);
    new CodeHighlighter(document(), lowered_fence_language(language));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fit();
    picture_ = new TextPicture(*this, background);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    picture_->paint(e, [this](QPaintEvent* event) { QTextBrowser::paintEvent(event); });
  }
  void resizeEvent(QResizeEvent* e) override {
    QTextBrowser::resizeEvent(e);
    fit();
  }

 private:
  void fit() {
    const int h = static_cast<int>(std::ceil(document()->size().height())) + 10 + 12;
    if (height() != h) setFixedHeight(h);
  }

  TextPicture* picture_ = nullptr;
};

}  // namespace

CodeBlockRecord code_block_record(std::optional<uint64_t> index,
                                  std::optional<std::string_view> language, std::string_view code) {
  CodeBlockRecord record;
  record.index = index;
  record.display_text = std::string(code);
  record.body_source = markdown_code_fence(language, code);
  std::string_view lang = language ? base::trim_unicode_space(*language) : std::string_view{};
  CodeBlockPayload payload;
  payload.language = lang.empty() ? "text" : std::string(lang);
  payload.code = std::string(code);
  record.payload = std::move(payload);
  return record;
}

CodeBlockWidget::CodeBlockWidget(SvgRenderCache& renders, const BuiltTheme& theme, uint64_t key,
                                 const CodeBlockPayload& payload,
                                 std::shared_ptr<CodeBlockCopy> state, QWidget* parent)
    : QFrame(parent),
      renders_(renders),
      theme_(theme),
      key_(key),
      code_(payload.code),
      state_(std::move(state)),
      frame_(theme_color(theme, ThemeSlot::MutedBackground), theme_color(theme, ThemeSlot::Border2), theme.radius) {
  setObjectName(element_id("code-block", key));
  // The frame, its background and the header's bottom line are painted
  // here: style sheets cost a style pass per child on every frame.
  const QColor border = theme_color(theme_, ThemeSlot::Border2);
  header_line_ = border;
  header_line_.setAlphaF(border.alphaF() * 0.6f);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setMinimumWidth(0);

  auto* column = new QVBoxLayout(this);
  // Inside the 1 px border, 1 px more of the background all round.
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("code-block-header");
  header->setFixedHeight(32);
  header_ = header;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(kLanguageInset, 0, 8, 0);
  // On the block's fill, clear of its corners unless they reach past the
  // label's inset (and the 2 px inside the border).
  const QColor under_label =
      theme_.radius <= kLanguageInset + 2 ? theme_color(theme_, ThemeSlot::MutedBackground) : QColor();
  auto* label = new PictureLabel(qstr(payload.language), under_label, header);
  label->setObjectName("code-block-language");
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  if (theme_.font_family != ".SystemUIFont") font.setFamily(QString::fromStdString(theme_.font_family));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.86 * theme_.font_size))));
  label->setFont(font);
  // In the muted colour whichever role the label draws with (on a reply,
  // the text role of the base it stands on).
  QPalette label_colours = label->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
    label_colours.setColor(role, theme_color(theme_, ThemeSlot::MutedText));
  label->setPalette(label_colours);
  row->addWidget(label, 0, Qt::AlignVCenter);
  row->addStretch(1);

  auto* holder = new PressStop(header);
  auto* holder_row = new QHBoxLayout(holder);
  holder_row->setContentsMargins(0, 0, 0, 0);
  auto* button = new BareIconButton;
  // On the block's fill: its nearest corner lies 10 px from the block's
  // side and 6 px from its top, within the fill while the radius stays
  // under 27 px.
  if (theme_.radius < 27) button->set_picture_background(theme_color(theme_, ThemeSlot::MutedBackground));
  button_ = button;
  button_->setObjectName(element_id("code-block-copy", key));
  button_->setFixedSize(kButtonPx, kButtonPx);
  button_->setIconSize(QSize(kIconPx, kIconPx));
  button_->setAutoRaise(true);
  connect(button_, &QToolButton::clicked, this, &CodeBlockWidget::copy_clicked);
  tooltip_ = app_tooltip_button(button_, core::i18n_translate("Copy"));
  holder_row->addWidget(tooltip_);
  row->addWidget(holder, 0, Qt::AlignVCenter);
  column->addWidget(header);

  // The code's viewport lies within the block's background, clear of its
  // rounded corners while the radius stays within the code's margins.
  const QColor under_code = theme_.radius <= kCodeMargin ? theme_color(theme_, ThemeSlot::MutedBackground) : QColor();
  auto* body = new CodeBody(QString::fromStdString(code_), payload.language, under_code, this);
  body_ = body;
  body->setObjectName(element_id("code-block-body", key));
  column->addWidget(body);

  subscription_ = state_->changed.connect([this] { show_state(); });
  show_state();
  // The frame draws from the theme's colours, fixed for the block, its
  // size and the header's place.
  frame_picture_ = new WidgetPicture(
      *this, QColor(),
      {[this] {
         const QRect header = header_->geometry();
         return WidgetPicture::Drawn{{}, {header.x(), header.y(), header.width(), header.height()}};
       },
       [] { return true; }});
}

void CodeBlockWidget::set_picture_ground(QWidget* ground) {
  frame_picture_->set_ground_or_none(ground);
}

bool CodeBlockWidget::frame_picture_valid() const { return frame_picture_->valid(); }

CodeBlockWidget::~CodeBlockWidget() { state_->changed.disconnect(subscription_); }

void CodeBlockWidget::paintEvent(QPaintEvent* event) {
  frame_picture_->paint(event, [this](QPaintEvent*) { paint_frame(); });
}

void CodeBlockWidget::paint_frame() {
  QPainter p(this);
  frame_.paint(p, rect(), devicePixelRatioF());
  const QRect header = header_->geometry();
  p.fillRect(QRect(header.left(), header.bottom(), header.width(), 1), header_line_);
}

void CodeBlockWidget::show_state() {
  const bool copied = state_->copied();
  const QColor color = theme_color(theme_, copied ? ThemeSlot::Text : ThemeSlot::MutedText);
  QPalette p = button_->palette();
  p.setColor(QPalette::ButtonText, color);
  button_->setPalette(p);
  button_->setIcon(QIcon(kit_icon_pixmap(renders_, copied ? "check" : "copy", color, kIconPx,
                                         devicePixelRatioF())));
  const std::string_view tip = core::i18n_translate(copied ? "Copied" : "Copy");
  button_->setToolTip(qstr(tip));
  tooltip_->setObjectName(QStringLiteral("button-tooltip:") + qstr(tip));
}

void CodeBlockWidget::copy_clicked() {
  QGuiApplication::clipboard()->setText(QString::fromStdString(code_), QClipboard::Clipboard);
  const uint64_t g = state_->mark_copied();
  // The timer holds the state weakly: a released state is left alone.
  std::weak_ptr<CodeBlockCopy> weak = state_;
  QTimer::singleShot(kCopiedFor, QCoreApplication::instance(), [weak, g] {
    if (auto state = weak.lock()) state->expire(g);
  });
}

QWidget* code_block_renderer(SvgRenderCache& renders, const BuiltTheme& theme, uint64_t view_key,
                             const CodeBlockRecord& block, CodeBlockStates& states,
                             QWidget* parent) {
  const auto* payload = std::any_cast<CodeBlockPayload>(&block.payload);
  if (!payload) {
    auto* plain = new QLabel(QString::fromStdString(block.display_text), parent);
    plain->setTextFormat(Qt::PlainText);
    plain->setWordWrap(true);
    return plain;
  }
  const uint64_t key = code_block_key(view_key, block.index);
  return new CodeBlockWidget(renders, theme, key, *payload, states.get_or_create(key), parent);
}

}  // namespace mirvane::desktop
