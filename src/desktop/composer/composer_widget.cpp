#include "desktop/composer/composer_widget.h"

#include "core/i18n/i18n.h"
#include "desktop/composer/access_picker.h"
#include "desktop/composer/agents_area.h"
#include "desktop/composer/queued_prompts_view.h"
#include "desktop/composer/stale_notice.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kButtonPx = 28;
constexpr int kCompactButtonPx = 32;
constexpr int kIconPx = 16;

// The stop glyph: a filled 10 × 10 square with 2 px corners.
QPixmap stop_glyph(const QColor& color, qreal dpr) {
  QPixmap p(QSize(kIconPx, kIconPx) * dpr);
  p.setDevicePixelRatio(dpr);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
  return p;
}

}  // namespace

ComposerWidget::ComposerWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("composer");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 8);
  column->setSpacing(4);
  stale_ = new StaleNotice(this);
  column->addWidget(stale_);
  connect(stale_, &StaleNotice::new_thread, this, &ComposerWidget::new_thread);
  connect(stale_, &StaleNotice::continue_here, this, [this] {
    model_.dismiss_stale();
    input_->setFocus(Qt::OtherFocusReason);
  });
  queued_ = new QueuedPromptsView(this);
  column->addWidget(queued_);
  connect(queued_, &QueuedPromptsView::remove, this, &ComposerWidget::remove_prompt);
  connect(queued_, &QueuedPromptsView::retry, this, &ComposerWidget::retry_prompt);
  connect(queued_, &QueuedPromptsView::steer, this, &ComposerWidget::steer_prompt);
  input_ = new QPlainTextEdit(this);
  input_->setObjectName("composer-input");
  input_->setTabChangesFocus(true);
  input_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  input_->installEventFilter(this);
  column->addWidget(input_);
  auto* row = new QHBoxLayout();
  column->addLayout(row);
  agents_ = new AgentsAreaView(renders_, this);
  row->addWidget(agents_);
  connect(agents_, &AgentsAreaView::open_agent_settings, this, &ComposerWidget::open_agent_settings);
  connect(agents_, &AgentsAreaView::retry, this, &ComposerWidget::retry_agents);
  access_ = new AccessPicker(renders_, this);
  row->addWidget(access_);
  connect(access_, &AccessPicker::chosen, this, &ComposerWidget::access_chosen);
  row->addStretch(1);
  queue_hint_ = new QLabel(QString::fromUtf8(core::i18n_translate("Enter to queue")), this);
  queue_hint_->setObjectName("enter-to-queue");
  queue_hint_->setEnabled(false);
  row->addWidget(queue_hint_, 0, Qt::AlignBottom);
  action_ = new QToolButton(this);
  action_->setObjectName("composer-action");
  action_->setAutoRaise(true);
  row->addWidget(action_, 0, Qt::AlignBottom);
  connect(input_, &QPlainTextEdit::textChanged, this, [this] {
    model_.set_text(input_->toPlainText().toStdString());
    fit_height();
  });
  connect(action_, &QToolButton::clicked, this, [this] { on_action(); });
  subscription_ = model_.changed.connect([this] { refresh(); });
  refresh();
}

ComposerWidget::~ComposerWidget() { model_.changed.disconnect(subscription_); }

void ComposerWidget::show_model_text() {
  const QString text = QString::fromStdString(model_.text());
  if (input_->toPlainText() != text) input_->setPlainText(text);
}

bool ComposerWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != input_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::InputMethod) {
    // While a composition is open, its Enter belongs to the input method
    // (it commits the composition).
    composing_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (!enter) return false;
  if (composing_) return true;
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  if (model_.can_send()) Q_EMIT submit();
  return true;
}

void ComposerWidget::on_action() {
  switch (model_.action()) {
    case ComposerAction::Send:
    case ComposerAction::Queue:
      Q_EMIT submit();
      break;
    case ComposerAction::Stop:
      Q_EMIT stop();
      break;
    case ComposerAction::Disabled:
      break;
  }
}

void ComposerWidget::refresh() {
  // Written only when it changes: a rewrite resets the text area's undo
  // and input-method state.
  const QString placeholder = QString::fromStdString(model_.placeholder());
  if (input_->placeholderText() != placeholder) input_->setPlaceholderText(placeholder);
  const ComposerAction form = model_.action();
  queue_hint_->setVisible(form == ComposerAction::Queue);
  const ComposerContext& context = model_.context();
  stale_->setVisible(model_.stale_notice());
  if (context.stale_tokens) stale_->show_tokens(*context.stale_tokens);
  // Bot and group chats show no agent or access control.
  agents_->setVisible(model_.mode() == ChatMode::Normal);
  agents_->show_state(context.agents, context.agents_error);
  access_->setVisible(model_.mode() == ChatMode::Normal);
  access_->show_access(context.access);
  const auto& queued = context.queued;
  queued_->show_rows(queued ? *queued : std::vector<QueuedRow>());
  const ChatMode mode = model_.mode();
  const int side = mode == ChatMode::BotThread || mode == ChatMode::GroupThread ? kCompactButtonPx
                                                                                : kButtonPx;
  action_->setFixedSize(side, side);
  const QColor color = palette().color(QPalette::ButtonText);
  const qreal dpr = devicePixelRatioF();
  if (form == ComposerAction::Stop) {
    action_->setIcon(QIcon(stop_glyph(color, dpr)));
  } else {
    const char* name = form == ComposerAction::Queue ? "list-end" : "arrow-up";
    action_->setIcon(QIcon(kit_icon_pixmap(renders_, name, color, kIconPx, dpr)));
  }
  action_->setIconSize(QSize(kIconPx, kIconPx));
  action_->setEnabled(form != ComposerAction::Disabled);
  action_->setProperty("form", form == ComposerAction::Stop    ? "stop"
                               : form == ComposerAction::Queue ? "queue"
                                                               : "send");
  fit_height();
}

void ComposerWidget::fit_height() {
  const RowRange range = model_.rows();
  int lines = 0;
  for (QTextBlock b = input_->document()->begin(); b.isValid(); b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  lines = std::clamp(lines, range.min, range.max);
  const int frame = 2 * input_->frameWidth() + static_cast<int>(2 * input_->document()->documentMargin());
  const int height = lines * input_->fontMetrics().lineSpacing() + frame;
  if (input_->height() != height) input_->setFixedHeight(height);
}

}  // namespace mirvane::desktop
