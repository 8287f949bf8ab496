/*
 * Builds and runs the dialog that creates or edits a bot, with avatar preview, name, shape and
 * colour buttons, and the agent field with its pop-up model picker. The choices live in model_: a
 * click or a picker event changes the model and then calls refresh, which redraws the widgets from
 * it. The picker has its own state, fed with agents, favourites and the current selection, and
 * reports back through events. The dialog saves nothing itself; a finished profile, like
 * cancelling, starring or opening settings, goes to the owner through callbacks.
 */
#include "desktop/bots/bot_dialog.h"

#include "core/model/i18n/i18n.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/composer/agent_picker.h"
#include "desktop/composer/model_listing.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/kit_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

QString tr_q(std::string_view english) { return QString::fromStdString(core::i18n_translate_owned(english)); }

// Lightness runs from 0 to 255, so 128 splits the range in the middle.
bool is_dark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

// "#rrggbb" of `c` (channels rounded).
std::string hex_of(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

// The ring: the foreground at 28 % over the background.
QColor ring_color(const QWidget* w) {
  const QColor fg = w->palette().color(QPalette::WindowText);
  const QColor bg = w->palette().color(QPalette::Window);
  // Adding 0.5 before the cast rounds to the nearest whole number. Black text on a white window
  // gives 0 * 0.28 + 255 * 0.72 + 0.5 = 184.1, so 184 in each channel.
  auto mix = [](int f, int b) { return static_cast<int>(f * 0.28 + b * 0.72 + 0.5); };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

// These labels lie on top of a button. Being transparent to the mouse, they let clicks through to
// it, and plain text keeps a name with angle brackets from being read as markup.
QLabel* passive_label(QWidget* parent, const char* id = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (id) label->setObjectName(id);
  return label;
}

std::vector<PickerAgent> picker_agents_of(const std::vector<zorbel::AgentInfo>& agents) {
  std::vector<PickerAgent> out;
  for (const zorbel::AgentInfo& a : agents) out.push_back({a.id, a.name, a.path});
  return out;
}

}  // namespace

// The content is moved into the new box, whatever its parent was, so it lives and dies with the
// box, which in turn belongs to `parent`.
QWidget* labeled_field(std::string_view label, QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* title = new QLabel(tr_q(label), box);
  title->setTextFormat(Qt::PlainText);
  QFont f = title->font();
  f.setWeight(QFont::Medium);
  title->setFont(f);
  col->addWidget(title);
  content->setParent(box);
  col->addWidget(content);
  return box;
}

// The model argument is moved into model_ at the start, so everything after reads model_. The
// order matters: refresh touches nearly every widget, so it is first called at the end, when all
// of them exist.
BotDialog::BotDialog(BotDialogModel model, KitContext& kit, QWidget* parent, std::vector<core::Favorite> favorites)
    : QDialog(parent), model_(std::move(model)), kit_(kit) {
  setObjectName("bot-dialog");
  agent_icons_ = &shared_agent_icons(kit_);
  connect(agent_icons_, &AgentIcons::picture_ready, this, [this] { refresh(); });
  setWindowTitle(tr_q(model_.editing() ? "Edit bot" : "Create new Bot"));
  setFixedWidth(440);
  auto* root = new QVBoxLayout(this);
  root->setSpacing(0);

  auto* preview_row = new QHBoxLayout;
  preview_row->setContentsMargins(0, 8, 0, 14);
  preview_ = new QLabel(this);
  preview_->setObjectName("bot-avatar-preview");
  preview_->setFixedSize(96, 96);
  preview_->setAlignment(Qt::AlignCenter);
  preview_row->addStretch();
  preview_row->addWidget(preview_);
  preview_row->addStretch();
  root->addLayout(preview_row);

  name_ = new QLineEdit(QString::fromStdString(model_.initial_name()), this);
  name_->setObjectName("bot-name");
  name_->setPlaceholderText(tr_q("Name your Bot"));
  root->addWidget(name_);
  // Connected after the field got its initial text, so filling it in does not call refresh while
  // later widgets are still missing.
  connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });

  // Shapes in 3 rows of 6, colours in 2 rows of 6, in the picker's order.
  auto rows = [&](const char* prefix, size_t count, auto make) {
    auto* block = new QVBoxLayout;
    block->setContentsMargins(0, 18, 0, 0);
    block->setSpacing(8);
    // A row is started while its first index is below count: 18 items give rows starting at 0, 6
    // and 12, and 18 < 18 ends the loop. A shorter last row is centred by the stretches on both
    // sides.
    for (size_t r = 0; r * 6 < count; ++r) {
      auto* row_widget = new QWidget(this);
      row_widget->setObjectName(QString("%1-%2").arg(prefix).arg(r));
      auto* row = new QHBoxLayout(row_widget);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(10);
      row->addStretch();
      for (size_t i = r * 6; i < std::min(count, r * 6 + 6); ++i) row->addWidget(make(i, row_widget));
      row->addStretch();
      block->addWidget(row_widget);
    }
    root->addLayout(block);
  };
  const auto shapes = core::mascot_picker_animals();
  rows("bot-avatar-row", shapes.size(), [&](size_t i, QWidget* parent_row) {
    auto* b = new QToolButton(parent_row);
    const core::MascotAnimal* shape = shapes[i];
    b->setObjectName(QString("bot-shape-%1").arg(QString::fromUtf8(shape->name.data(), static_cast<int>(shape->name.size()))));
    b->setFixedSize(48, 48);
    b->setIconSize(QSize(46, 46));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // A checkable button flips its own mark when clicked. refresh sets the marks from the model
    // again, so clicking the chosen shape a second time does not leave it unmarked.
    connect(b, &QToolButton::clicked, this, [this, shape] {
      model_.pick_shape(*shape);
      refresh();
    });
    // Kept in the picker's order; refresh pairs shapes_[i] with entry i of
    // mascot_picker_animals().
    shapes_.push_back(b);
    return b;
  });
  const auto colours = core::mascot_picker_colors();
  rows("bot-color-row", colours.size(), [&](size_t i, QWidget* parent_row) {
    auto* b = new QToolButton(parent_row);
    const core::MascotColor* color = colours[i];
    b->setObjectName(QString("bot-color-%1").arg(QString::fromUtf8(color->name.data(), static_cast<int>(color->name.size()))));
    b->setFixedSize(32, 32);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::clicked, this, [this, color] {
      model_.pick_color(*color);
      refresh();
    });
    colors_.push_back(b);
    return b;
  });

  // The agent: the button that opens the model picker, or the notice in
  // its place.
  auto* agent_box = new QWidget(this);
  auto* agent_col = new QVBoxLayout(agent_box);
  agent_col->setContentsMargins(0, 0, 0, 0);
  agent_ = new QPushButton(agent_box);
  agent_->setObjectName("bot-model");
  agent_->setFixedHeight(38);
  agent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* agent_row = new QHBoxLayout(agent_);
  agent_row->setContentsMargins(12, 0, 12, 0);
  agent_row->setSpacing(8);
  agent_icon_ = passive_label(agent_, "bot-model-icon");
  agent_row->addWidget(agent_icon_);
  agent_label_ = passive_label(agent_, "bot-model-label");
  agent_label_->setMinimumWidth(0);
  // With the Ignored policy a long model name does not ask for more width. The label takes what
  // the icon, chip and chevron leave.
  agent_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  agent_row->addWidget(agent_label_, 1);
  effort_chip_ = passive_label(agent_, "bot-model-effort");
  effort_chip_->setForegroundRole(QPalette::PlaceholderText);
  agent_row->addWidget(effort_chip_);
  auto* chevron = passive_label(agent_);
  chevron->setPixmap(kit_icon_pixmap(kit_.renders, "chevron-down", palette().color(QPalette::PlaceholderText), 12,
                                     devicePixelRatioF()));
  agent_row->addWidget(chevron);
  connect(agent_, &QPushButton::clicked, this, [this] { set_picker_open(!picker_open_); });

  popover_ = new QFrame(this, Qt::Popup);
  popover_->setObjectName("bot-model-picker");
  popover_->setFrameShape(QFrame::StyledPanel);
  auto* popover_col = new QVBoxLayout(popover_);
  popover_col->setContentsMargins(0, 0, 0, 0);
  picker_view_ = new ModelPickerView(picker_, kit_.renders, popover_);
  picker_view_->set_agent_icons(agent_icons_);
  popover_col->addWidget(picker_view_);
  // A pop-up closes on a press outside it, and Qt may then pass that press on to the widget below.
  // On the agent button this would open the picker again at once, so the replay is turned off.
  popover_->setAttribute(Qt::WA_NoMouseReplay);
  // The pop-up can close without a call to set_picker_open; the filter watches for its Hide event
  // to keep picker_open_ true to what is shown.
  popover_->installEventFilter(this);


  notice_ = new QPushButton(agent_box);
  notice_->setObjectName("bot-model-empty");
  notice_->setFixedHeight(38);
  notice_->setFlat(true);
  // The notice can say different things. A click leads to the agent settings just when the reason
  // is a missing agent and the owner has set a handler.
  connect(notice_, &QPushButton::clicked, this, [this] {
    if (model_.notice_is_no_agent() && on_agent_settings) on_agent_settings(model_.device());
  });
  agent_col->addWidget(agent_);
  agent_col->addWidget(notice_);
  auto* field = labeled_field("Agent and model", agent_box, this);
  field->setContentsMargins(0, 18, 0, 0);
  root->addWidget(field);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 20, 0, 0);
  buttons->setSpacing(8);
  buttons->addStretch();
  auto* cancel = new QPushButton(tr_q("Cancel"), this);
  cancel->setObjectName("bot-dialog-cancel");
  submit_ = new QPushButton(tr_q(model_.editing() ? "Save" : "Create"), this);
  submit_->setObjectName("bot-dialog-submit");
  // Enter in the name field submits once, by the field's own handler.
  cancel->setAutoDefault(false);
  submit_->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(submit_);
  root->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (on_cancel) on_cancel();
  });
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  // The picker lists the models of the bot's device; its events change the
  // dialog's choice or go to the owner.
  picker_.start_listing = [this](const ModelListing& listing) {
    // A listing can end after the dialog has closed. The QPointer turns null when the dialog is
    // destroyed, and picker_ is a member of it, so the guard also tells whether the picker's
    // address still holds.
    run_model_listing(QPointer<QObject>(this), &picker_, listing);
  };
  picker_.set_device(model_.device());
  picker_events_ = picker_.events.connect([this](const ModelPickerEvent& e) { on_picker_event(e); });
  picker_changes_ = picker_.changed.connect([this] { refresh(); });
  // The listing hook, the device and both subscriptions are set before this, because asking for
  // the models of the current agent may start a listing at once.
  picker_.set_agents(picker_agents_of(model_.agents()));
  if (!model_.agent().empty()) picker_.ensure_models(model_.agent());
  push_favorites(std::move(favorites));
  refresh();
}

// The handlers capture this, so they are disconnected first. Qt deletes child widgets in the base
// class destructor, which runs after members such as picker_ are gone; the pop-up, and the view
// inside it, must therefore be deleted here by hand.
BotDialog::~BotDialog() {
  picker_.events.disconnect(picker_events_);
  picker_.changed.disconnect(picker_changes_);
  // The picker's view goes before the picker it watches.
  delete popover_;
  popover_ = nullptr;
  picker_view_ = nullptr;
}

void BotDialog::set_favorites(std::vector<core::Favorite> favorites) { push_favorites(std::move(favorites)); }

// favorites_ keeps the full list and the picker gets the filtered one. A favourite of an agent
// that is not listed now is thus not lost: when apply_agents brings that agent back, the same list
// is filtered again and the star returns.
void BotDialog::push_favorites(std::vector<core::Favorite> favorites) {
  favorites_ = std::move(favorites);
  // Only the favourites of agents the dialog lists are starred.
  std::vector<core::Favorite> listed;
  for (const core::Favorite& f : favorites_) {
    const auto& agents = model_.agents();
    if (std::any_of(agents.begin(), agents.end(), [&](const zorbel::AgentInfo& a) { return a.id == f.first; }))
      listed.push_back(f);
  }
  picker_.set_favorites(std::move(listed));
}

// The model takes the agents first, since the picker's agents, the models to load and the filter
// on favourites are all read from it. Passing favorites_ back by move is fine because
// push_favorites takes its list by value and stores it again.
void BotDialog::apply_agents(const BotDialogAgents& agents) {
  model_.set_agents(agents);
  picker_.set_agents(picker_agents_of(model_.agents()));
  if (!model_.agent().empty()) picker_.ensure_models(model_.agent());
  push_favorites(std::move(favorites_));
  refresh();
}

// Asking to open is not enough: without a target from the model the call acts as a request to
// close. The selection is set before the pop-up shows, so it appears with the current choice, and
// one already visible is not placed again.
void BotDialog::set_picker_open(bool open) {
  const auto target = open ? model_.picker_target() : std::nullopt;
  picker_open_ = target.has_value();
  if (target) {
    picker_.set_selection(target->agent, target->model, target->effort);
    if (!popover_->isVisible()) show_popover_at(agent_, popover_);
    picker_view_->focus_search();
  } else if (popover_->isVisible()) {
    // hide() delivers the Hide event before it returns, so the flag need cover just this call.
    // eventFilter takes a Hide without the flag as a close by the user.
    hiding_ = true;
    popover_->hide();
    hiding_ = false;
  }
}

void BotDialog::on_picker_event(const ModelPickerEvent& event) {
  if (const auto* pick = std::get_if<ModelPicked>(&event)) {
    // Copied because the event belongs to the caller, and what follows, closing the picker or
    // calling the owner, may set off code that replaces it. The terminal and settings cases copy
    // for the same reason.
    const ModelPicked chosen = *pick;
    model_.pick(chosen.agent, chosen.model, chosen.effort_change, chosen.effort);
    if (chosen.close) set_picker_open(false);
    refresh();
  } else if (const auto* star = std::get_if<FavoriteToggled>(&event)) {
    // A star changes nothing here and leaves the picker open. The owner is told, and set_favorites
    // is the way in for the new list.
    if (on_toggle_favorite) on_toggle_favorite(star->agent, star->model);
  } else if (const auto* terminal = std::get_if<TerminalWanted>(&event)) {
    const TerminalWanted wanted = *terminal;
    // Closed before the owner is called: an open pop-up holds the mouse and keyboard, which would
    // get in the way of any window the owner shows.
    set_picker_open(false);
    if (on_agent_terminal) on_agent_terminal(wanted.device, wanted.command);
  } else if (const auto* settings = std::get_if<AgentSettingsWanted>(&event)) {
    const AgentSettingsWanted wanted = *settings;
    set_picker_open(false);
    if (on_agent_settings) on_agent_settings(wanted.device);
  }
}

bool BotDialog::eventFilter(QObject* watched, QEvent* event) {
  // A click outside closes the popover.
  if (watched == popover_ && event->type() == QEvent::Hide && !hiding_) picker_open_ = false;
  return QDialog::eventFilter(watched, event);
}

// Reached from the button and from Enter in the name field. Enter does not pass through the
// disabled button, so pending_ is checked here too, or a second submit could go out while the
// first is running. When the model returns no profile, nothing is sent.
void BotDialog::submit() {
  if (pending_) return;
  auto profile = model_.submit(name_->text().toStdString());
  if (profile && on_submit) on_submit(std::move(*profile));
}

void BotDialog::set_pending(bool pending) {
  pending_ = pending;
  refresh();
}

// Later styles replace earlier ones, so the ring wins over the padded preview, which wins over the
// plain full style.
QPixmap BotDialog::mascot(const core::MascotAnimal& shape, const core::MascotColor& color, int px, bool preview,
                          bool ringed) const {
  const bool dark = is_dark(this);
  core::MascotStyle style = core::MascotFull{dark};
  if (preview) style = core::MascotPadded{dark};
  if (ringed) style = core::MascotOutlined{hex_of(ring_color(this)), hex_of(palette().color(QPalette::Window)), dark};
  const qreal dpr = devicePixelRatioF();
  // Drawn in device pixels to stay sharp: 46 at a ratio of 1.5 is 69, and at 1.25 it is 57, as the
  // cast cuts off the half. Setting the ratio on the image afterwards brings it back to its
  // logical size.
  const int device_px = static_cast<int>(px * dpr);
  QImage image = kit_.renders.get(*kit_.mascots.get(shape, color, style), QSize(device_px, device_px));
  image.setDevicePixelRatio(dpr);
  return QPixmap::fromImage(image);
}

// Redraws from the model, the picker's cached models and the name field, so it can be called after
// any change and as often as needed. It sets marks with setChecked, which does not emit clicked,
// so the pick handlers are not run again.
void BotDialog::refresh() {
  const core::MascotAnimal* shape = model_.shape();
  const core::MascotColor* color = model_.color();
  if (shape) {
    preview_->setPixmap(mascot(*shape, *color, 96, true, false));
  } else {
    // A kept avatar (an emoji) is drawn as every avatar text is.
    const std::string text = model_.kept_avatar().value_or("\xF0\x9F\xA4\x96");
    // The bot's id is the seed when it has one; otherwise the avatar text takes its place.
    const std::string seed = model_.bot_id().value_or(text);
    QPixmap pm(QSize(96, 96) * devicePixelRatioF());
    pm.setDevicePixelRatio(devicePixelRatioF());
    // A new pixmap has undefined contents, so it is cleared before painting. The avatar then
    // covers 88 of the 96 pixels, leaving a margin of 4 on each side.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint_avatar(p, kit_, text, seed, QRectF(4, 4, 88, 88), is_dark(this), palette().color(QPalette::WindowText));
    p.end();
    preview_->setPixmap(pm);
  }
  const auto shapes = core::mascot_picker_animals();
  for (size_t i = 0; i < shapes_.size(); ++i) {
    const bool chosen = shape && shape->name == shapes[i]->name;
    shapes_[i]->setChecked(chosen);
    // Each shape is drawn in the current colour, so picking a colour changes this whole row, and
    // the chosen shape gets the ring.
    shapes_[i]->setIcon(mascot(*shapes[i], *color, 46, false, chosen));
  }
  const auto colours = core::mascot_picker_colors();
  for (size_t i = 0; i < colors_.size(); ++i) {
    const bool chosen = shape && colours[i]->name == color->name;
    colors_[i]->setChecked(chosen);
    const QColor fill(QString::fromUtf8(colours[i]->hex.data(), static_cast<int>(colours[i]->hex.size())));
    // An unchosen colour keeps a border that is merely transparent, so its disc does not change
    // size when it is picked.
    const QString border = chosen ? ring_color(this).name() : QString("transparent");
    // The fill ends at about three quarters of the radius: on a button 32 wide that is a disc of
    // roughly 24, with a gap between it and the ring. The short step from 0.74 to 0.76 softens the
    // edge.
    colors_[i]->setStyleSheet(QString("QToolButton { border: 1px solid %1; border-radius: 16px; background: "
                                      "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %2, "
                                      "stop:0.74 %2, stop:0.76 transparent); }")
                                  .arg(border, fill.name()));
  }
  // Either the agent button or the notice is visible, depending on whether any agents are listed.
  const bool listed = !model_.agents().empty();
  agent_->setVisible(listed);
  notice_->setVisible(!listed);
  // Reads what the picker has at hand and starts no listing. When the picker changes, its changed
  // signal calls refresh, and the label and chip are worked out again.
  const std::vector<zorbel::ModelInfo>& models = picker_.cached_models(model_.agent());
  agent_label_->setText(QString::fromStdString(model_.agent_label(models)));
  const bool dark = is_dark(this);
  // The icon is a little taller than the text line, in whole numbers: a font height of 14 gives
  // 16.
  agent_icon_->setPixmap(agent_icons_->icon(model_.agent(), fontMetrics().height() * 8 / 7, dark, devicePixelRatioF(),
                                            palette().color(QPalette::PlaceholderText)));
  const std::optional<std::string> chip = model_.effort_chip(models);
  effort_chip_->setVisible(chip.has_value());
  if (chip) effort_chip_->setText(QString::fromStdString(*chip));
  notice_->setText(QString::fromStdString(model_.agent_notice()));
  notice_->setCursor(model_.notice_is_no_agent() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // The test uses the name as it would be submitted, not as typed, so input that comes to nothing
  // keeps the button off, as does a pending submit.
  submit_->setEnabled(!pending_ && !BotDialogModel::submitted_name(name_->text().toStdString()).empty());
}

}  // namespace mirvane::desktop
