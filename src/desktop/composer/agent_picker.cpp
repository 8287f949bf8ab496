/*
 * Draws the composer's agent button and runs the popover that holds the model picker. Whether the
 * picker is open (`open_`) and whether a turn runs (`running_`) are kept apart, and sync_popover
 * derives the popover's visibility from the two, so a turn hides the popover without forgetting
 * that it was open. A choice comes in through show_choice and goes on to the ModelPicker, whose
 * `changed` signal redraws the label. The popover and its view stay null until ensure_popover
 * first makes them.
 */
#include "desktop/composer/agent_picker.h"

#include "desktop/composer/agent_choice.h"
#include "desktop/composer/model_names.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/agent_icons/agent_logo.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// The labels lie on top of the button, so they let the mouse through for the press to reach it.
// Plain text keeps a name that holds markup from being rendered as such.
QLabel* passive_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

void show_popover_at(QWidget* anchor, QWidget* popover) {
  // Sized first, because the position above the anchor is computed from the popover's height.
  popover->adjustSize();
  QPoint at = anchor->mapToGlobal(QPoint(0, -popover->height() - 4));
  if (const QScreen* screen = anchor->screen()) {
    const QRect area = screen->availableGeometry();
    if (at.y() < area.top()) at.setY(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)).y());
    // The inner max keeps the clamp's upper bound from falling below its lower one. On a screen
    // spanning x 0 to 1919, a popover 400 wide starts at 1519 at most; one 2000 wide would give
    // -81, so it starts at 0 instead.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover->width())));
  }
  popover->move(at);
  popover->show();
}

AgentPickerButton::AgentPickerButton(ModelPicker& picker, SvgRenderCache& renders, QWidget* parent)
    : QPushButton(parent), picker_(picker), renders_(renders) {
  setObjectName("agent-picker");
  setFlat(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(6);
  icon_ = passive_label(this);
  row->addWidget(icon_);
  label_ = passive_label(this);
  label_->setObjectName("agent-picker-label");
  row->addWidget(label_);
  effort_ = passive_label(this);
  effort_->setObjectName("agent-picker-effort");
  effort_->setForegroundRole(QPalette::PlaceholderText);
  row->addWidget(effort_);
  chevron_ = passive_label(this);
  chevron_->setPixmap(kit_icon_pixmap(renders_, "chevron-down", palette().color(QPalette::PlaceholderText), 12,
                                      devicePixelRatioF()));
  row->addWidget(chevron_);

  connect(this, &QPushButton::clicked, this, [this] { set_model_picker_open(!open_); });
  // The callback captures this button, so the handle is kept for the destructor to disconnect.
  subscription_ = picker_.changed.connect([this] { show_label(); });
  show_label();
}

AgentPickerButton::~AgentPickerButton() { picker_.changed.disconnect(subscription_); }

void AgentPickerButton::ensure_popover() {
  if (popover_) return;
  popover_ = new QFrame(this, Qt::Popup);
  // The popover shows the palette and font of the window it opens from,
  // and follows their changes.
  popover_->setAttribute(Qt::WA_WindowPropagation);
  popover_->setObjectName("model-picker");
  popover_->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(popover_);
  column->setContentsMargins(0, 0, 0, 0);
  view_ = new ModelPickerView(picker_, renders_, popover_);
  // Icons set before the popover existed reach the view here; later ones go through
  // set_agent_icons.
  if (agent_icons_) view_->set_agent_icons(agent_icons_);
  column->addWidget(view_);
  // A press on this button that closes the popover does not reopen it.
  popover_->setAttribute(Qt::WA_NoMouseReplay);
  popover_->installEventFilter(this);
}

void AgentPickerButton::show_choice(const std::optional<std::string>& agent, const std::optional<std::string>& model,
                                    const std::optional<std::string>& effort, bool running) {
  // Compared before the members are overwritten, so that an open picker is handed a selection only
  // when the choice differs.
  const bool changed = agent != agent_ || model != model_ || effort != effort_value_;
  agent_ = agent;
  model_ = model;
  effort_value_ = effort;
  running_ = running;
  setEnabled(!running);
  // A shown button's label needs the agent's models.
  if (agent_ && isVisibleTo(parentWidget())) picker_.ensure_models(*agent_);
  if (changed && open_ && agent_) picker_.set_selection(*agent_, model_, effort_value_);
  show_label();
  sync_popover();
}

void AgentPickerButton::set_agent_icons(AgentIcons* icons) {
  // The former source must no longer redraw this button. The QPointer is null if that source has
  // been destroyed, and then there is nothing to disconnect.
  if (agent_icons_) disconnect(agent_icons_, nullptr, this, nullptr);
  agent_icons_ = icons;
  if (icons) connect(icons, &AgentIcons::picture_ready, this, &AgentPickerButton::show_label);
  if (view_) view_->set_agent_icons(icons);
  show_label();
}

void AgentPickerButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  chevron_->setPixmap(kit_icon_pixmap(renders_, "chevron-down", palette().color(QPalette::PlaceholderText), 12,
                                      devicePixelRatioF()));
  show_label();
}

void AgentPickerButton::show_label() {
  if (!agent_) return;
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  // The icon is slightly larger than the text, in whole pixels: a font height of 14 gives 16, and
  // 15 gives 17.
  const int px = fontMetrics().height() * 8 / 7;
  const QColor muted = palette().color(QPalette::PlaceholderText);
  icon_->setPixmap(agent_icons_ ? agent_icons_->icon(*agent_, px, dark, devicePixelRatioF(), muted)
                                : builtin_agent_icon(renders_, *agent_, px, dark, devicePixelRatioF(), muted));
  label_->setText(QString::fromStdString(resolve_model_label(picker_, *agent_, model_)));
  const bool efforts = !model_efforts(picker_, *agent_, model_).empty();
  effort_->setVisible(efforts);
  if (efforts) effort_->setText(QString::fromStdString(effort_label(effort_value_)));
  // The content sits in child labels rather than in the button's own text, so the minimum size is
  // taken from the layout again after each change of text or visibility.
  setMinimumSize(layout()->sizeHint());
}

void AgentPickerButton::set_model_picker_open(bool open) {
  open_ = open;
  if (open) {
    if (!agent_) {
      open_ = false;
      return;
    }
    // The picker gets the current choice before the popover can appear.
    picker_.set_selection(*agent_, model_, effort_value_);
  }
  sync_popover();
  if (!open) Q_EMIT closed();
}

void AgentPickerButton::sync_popover() {
  const bool visible = open_ && !running_;
  // A popover not made yet counts as hidden. This return therefore also guards the hide() below,
  // which is reached only when the popover exists and is visible.
  if (visible == (popover_ && popover_->isVisible())) return;
  if (!visible) {
    // hide() delivers its Hide event before it returns; the flag tells eventFilter that this is
    // not the user closing the picker.
    hiding_ = true;
    popover_->hide();
    hiding_ = false;
    return;
  }
  ensure_popover();
  show_popover_at(this, popover_);
  view_->focus_search();
}

bool AgentPickerButton::eventFilter(QObject* watched, QEvent* event) {
  // A click outside closes the popover: the picker is closed then, unless
  // the popover was only hidden for a running turn.
  if (watched == popover_ && event->type() == QEvent::Hide && !hiding_ && open_) {
    // Cleared before the signal, so a listener that asks model_picker_open() already gets false.
    open_ = false;
    Q_EMIT closed();
  }
  return QPushButton::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
