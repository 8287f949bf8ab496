#include "desktop/bots/bot_dialog.h"

#include "core/i18n/i18n.h"
#include "desktop/kit/avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString tr_q(std::string_view english) { return QString::fromStdString(core::i18n_translate_owned(english)); }

bool is_dark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

// "#rrggbb" of `c` (channels rounded).
std::string hex_of(const QColor& c) { return c.name(QColor::HexRgb).toStdString(); }

// The ring: the foreground at 28 % over the background.
QColor ring_color(const QWidget* w) {
  const QColor fg = w->palette().color(QPalette::WindowText);
  const QColor bg = w->palette().color(QPalette::Window);
  auto mix = [](int f, int b) { return static_cast<int>(f * 0.28 + b * 0.72 + 0.5); };
  return QColor(mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

}  // namespace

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

BotDialog::BotDialog(BotDialogModel model, KitContext& kit, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), kit_(kit) {
  setObjectName("bot-dialog");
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
  connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });

  // Shapes in 3 rows of 6, colours in 2 rows of 6, in the picker's order.
  auto rows = [&](const char* prefix, size_t count, auto make) {
    auto* block = new QVBoxLayout;
    block->setContentsMargins(0, 18, 0, 0);
    block->setSpacing(8);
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
    connect(b, &QToolButton::clicked, this, [this, shape] {
      model_.pick_shape(*shape);
      refresh();
    });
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

  // The agent: a menu of the offered agents, or the notice in their place.
  auto* agent_box = new QWidget(this);
  auto* agent_col = new QVBoxLayout(agent_box);
  agent_col->setContentsMargins(0, 0, 0, 0);
  agent_ = new QToolButton(agent_box);
  agent_->setObjectName("bot-model");
  agent_->setFixedHeight(38);
  agent_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  agent_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(agent_);
  menu->setObjectName("bot-model-picker");
  agent_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    for (const auto& a : model_.agents()) {
      QAction* act = menu->addAction(QString::fromStdString(a.name));
      act->setObjectName(QString::fromStdString("bot-agent-" + a.id));
      act->setCheckable(true);
      act->setChecked(a.id == model_.agent());
      const std::string id = a.id;
      connect(act, &QAction::triggered, this, [this, id] {
        model_.pick(id, id == model_.agent() ? model_.model() : std::nullopt);
        refresh();
      });
    }
  });
  notice_ = new QPushButton(agent_box);
  notice_->setObjectName("bot-model-empty");
  notice_->setFixedHeight(38);
  notice_->setFlat(true);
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
  refresh();
}

void BotDialog::submit() {
  if (pending_) return;
  auto profile = model_.submit(name_->text().toStdString());
  if (profile && on_submit) on_submit(std::move(*profile));
}

void BotDialog::set_pending(bool pending) {
  pending_ = pending;
  refresh();
}

QPixmap BotDialog::mascot(const core::MascotAnimal& shape, const core::MascotColor& color, int px, bool preview,
                          bool ringed) const {
  const bool dark = is_dark(this);
  core::MascotStyle style = core::MascotFull{dark};
  if (preview) style = core::MascotPadded{dark};
  if (ringed) style = core::MascotOutlined{hex_of(ring_color(this)), hex_of(palette().color(QPalette::Window)), dark};
  const qreal dpr = devicePixelRatioF();
  const int device_px = static_cast<int>(px * dpr);
  QImage image = kit_.renders.get(*kit_.mascots.get(shape, color, style), QSize(device_px, device_px));
  image.setDevicePixelRatio(dpr);
  return QPixmap::fromImage(image);
}

void BotDialog::refresh() {
  const core::MascotAnimal* shape = model_.shape();
  const core::MascotColor* color = model_.color();
  if (shape) {
    preview_->setPixmap(mascot(*shape, *color, 96, true, false));
  } else {
    // A kept avatar (an emoji) is drawn as every avatar text is.
    const std::string text = model_.kept_avatar().value_or("\xF0\x9F\xA4\x96");
    const std::string seed = model_.bot_id().value_or(text);
    QPixmap pm(QSize(96, 96) * devicePixelRatioF());
    pm.setDevicePixelRatio(devicePixelRatioF());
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
    shapes_[i]->setIcon(mascot(*shapes[i], *color, 46, false, chosen));
  }
  const auto colours = core::mascot_picker_colors();
  for (size_t i = 0; i < colors_.size(); ++i) {
    const bool chosen = shape && colours[i]->name == color->name;
    colors_[i]->setChecked(chosen);
    const QColor fill(QString::fromUtf8(colours[i]->hex.data(), static_cast<int>(colours[i]->hex.size())));
    const QString border = chosen ? ring_color(this).name() : QString("transparent");
    colors_[i]->setStyleSheet(QString("QToolButton { border: 1px solid %1; border-radius: 16px; background: "
                                      "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %2, "
                                      "stop:0.74 %2, stop:0.76 transparent); }")
                                  .arg(border, fill.name()));
  }
  const bool listed = !model_.agents().empty();
  agent_->setVisible(listed);
  notice_->setVisible(!listed);
  agent_->setText(QString::fromStdString(model_.agent_label()));
  notice_->setText(QString::fromStdString(model_.agent_notice()));
  notice_->setCursor(model_.notice_is_no_agent() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  submit_->setEnabled(!pending_ && !BotDialogModel::submitted_name(name_->text().toStdString()).empty());
}

}  // namespace mirvane::desktop
