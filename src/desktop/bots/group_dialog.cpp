/*
 * Builds the group dialog and passes the person's choices to GroupDialogModel, which holds the
 * state the widgets show. Changes of bots, lead, folder or pending state end in refresh(), which
 * rewrites the texts, the bot rows and the submit button from the model. The typed name is the
 * exception: it stays in its field until submit() reads it. Results leave through the on_
 * callbacks, and neither submitting nor Cancel closes the dialog here.
 */
#include "desktop/bots/group_dialog.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/bots/bot_dialog.h"
#include "desktop/kit/avatar.h"
#include "desktop/menu/popup_menus.h"

#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString tr_q(std::string_view english) { return QString::fromStdString(core::i18n_translate_owned(english)); }

// QLabel guesses the format by default, so a bot name, description or path that looks like HTML
// would be rendered as markup. Plain text shows it as written.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// A bot's row: a click toggles it.
class GroupBotRow : public QFrame {
 public:
  GroupBotRow(std::function<void()> clicked, QWidget* parent) : QFrame(parent), clicked_(std::move(clicked)) {}

 protected:
  // Acts on release and only inside the row, so dragging off before letting go cancels the click.
  // Releases over the row's labels arrive here too, as QLabel passes on mouse events it doesn't
  // use.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) clicked_();
  }

 private:
  std::function<void()> clicked_;
};

}  // namespace

// Lays the widgets out from top to bottom and leaves their changing content to the closing
// refresh(), which needs all the member widgets to exist. The kit is kept by reference and must
// outlive the dialog.
GroupDialog::GroupDialog(GroupDialogModel model, KitContext& kit, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), kit_(kit) {
  setObjectName("group-dialog");
  setWindowTitle(tr_q(model_.editing() ? "Edit group chat" : "New group chat"));
  setFixedWidth(520);
  auto* root = new QVBoxLayout(this);
  root->setSpacing(12);

  name_ = new QLineEdit(QString::fromStdString(model_.group().name));
  name_->setObjectName("group-name");
  // The model's submit() keeps this promise by joining the chosen bots' names when the field is
  // blank.
  name_->setPlaceholderText(tr_q("Named after its bots, unless you name it"));
  connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });
  root->addWidget(labeled_field("Group name", name_, this));

  auto* folder_box = new QWidget;
  auto* folder_col = new QVBoxLayout(folder_box);
  folder_col->setContentsMargins(0, 0, 0, 0);
  folder_col->setSpacing(4);
  folder_ = new QToolButton(folder_box);
  folder_->setObjectName("group-folder-select");
  folder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  folder_->setFixedHeight(28);
  folder_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(folder_);
  menu->setObjectName("group-folder-menu");
  folder_->setMenu(menu);
  // The menu is filled anew at each opening, so it reflects the folder chosen last.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    group_folder_menu(menu, model_.folder(), model_.projects(), this, [this](const FolderChoice& choice) {
      if (choice.pick_other)
        choose_folder();
      else
        set_folder(choice.folder);
    });
    // The two names rely on the order in which group_folder_menu adds its entries, and front() and
    // back() need at least one entry.
    const QList<QAction*> items = menu->actions();
    items.front()->setObjectName("group-folder-own");
    items.back()->setObjectName("group-folder-choose");
  });
  folder_path_ = plain_label("", folder_box);
  folder_path_->setObjectName("group-folder-path");
  auto* note = plain_label(tr_q("Every bot in the group works here, so each can use what the others made."), folder_box);
  note->setWordWrap(true);
  folder_col->addWidget(folder_);
  folder_col->addWidget(folder_path_);
  folder_col->addWidget(note);
  root->addWidget(labeled_field("Shared folder", folder_box, this));

  auto* header = new QHBoxLayout;
  auto* title = plain_label(tr_q("Bots"), this);
  QFont f = title->font();
  f.setWeight(QFont::Medium);
  title->setFont(f);
  counter_ = plain_label("", this);
  counter_->setObjectName("group-bots-count");
  header->addWidget(title, 1);
  header->addWidget(counter_);
  root->addLayout(header);

  empty_ = new QWidget(this);
  empty_->setObjectName("group-bots-empty");
  auto* empty_col = new QVBoxLayout(empty_);
  empty_col->setAlignment(Qt::AlignHCenter);
  empty_col->setSpacing(8);
  empty_col->addWidget(
      plain_label(QString::fromStdString(core::i18n_translate_fmt("A group chat needs at least {n} bots.",
                                                                  {{"n", std::to_string(kGroupMinBots)}})),
                  empty_),
      0, Qt::AlignHCenter);
  auto* new_bot = new QPushButton(tr_q("Create bot"), empty_);
  new_bot->setObjectName("group-new-bot");
  // The callback is tested at the click, not here, because the owner can set it only after
  // construction.
  connect(new_bot, &QPushButton::clicked, this, [this] {
    if (on_create_bot) on_create_bot();
  });
  empty_col->addWidget(new_bot, 0, Qt::AlignHCenter);
  root->addWidget(empty_);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("group-bots-scroll");
  scroll->setWidgetResizable(true);
  // Rows are 44 high with 2 between them: five take 228 and fit, six take 274 and scroll.
  scroll->setMaximumHeight(260);
  scroll->setFrameShape(QFrame::NoFrame);
  list_ = new QWidget;
  list_->setObjectName("group-bots");
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  scroll->setWidget(list_);
  root->addWidget(scroll);
  // Either the hint or the list shows, never both. Setting this once is enough, since the model's
  // offered bots don't change after construction.
  empty_->setVisible(model_.too_few_offered());
  scroll->setVisible(!model_.too_few_offered());

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(0, 8, 0, 0);
  footer->setSpacing(8);
  footer->addStretch();
  auto* cancel = new QPushButton(tr_q("Cancel"), this);
  cancel->setObjectName("group-dialog-cancel");
  submit_ = new QPushButton(tr_q(model_.editing() ? "Save" : "Start group chat"), this);
  submit_->setObjectName("group-dialog-submit");
  // Enter in the name field submits once, by the field's own handler.
  cancel->setAutoDefault(false);
  submit_->setAutoDefault(false);
  footer->addWidget(cancel);
  footer->addWidget(submit_);
  root->addLayout(footer);
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (on_cancel) on_cancel();
  });
  connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
  refresh();
}

void GroupDialog::toggle_bot(const std::string& id) {
  model_.toggle_bot(id);
  refresh();
}

void GroupDialog::set_lead(const std::string& id) {
  model_.set_lead(id);
  refresh();
}

// No folder means the group chat's own one, so a cancelled picker must not be passed on here as
// none.
void GroupDialog::set_folder(std::optional<std::filesystem::path> folder) {
  model_.set_folder(std::move(folder));
  refresh();
}

void GroupDialog::choose_folder() {
  if (folder_device) {
    if (!choose_device_folder) return;
    // The answer may come after the dialog is gone, so the callback holds a guarded pointer, which
    // turns null then. An empty answer keeps the current folder.
    QPointer<GroupDialog> self(this);
    choose_device_folder(this, *folder_device, [self](std::optional<std::filesystem::path> folder) {
      if (self && folder) self->set_folder(std::move(folder));
    });
    return;
  }
  auto* prompt = new QFileDialog(this);
  prompt->setObjectName("group-folder-prompt");
  prompt->setFileMode(QFileDialog::Directory);
  prompt->setOption(QFileDialog::ShowDirsOnly);
  prompt->setLabelText(QFileDialog::Accept, tr_q("Choose"));
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<GroupDialog> self(this);
  connect(prompt, &QFileDialog::filesSelected, this, [self](const QStringList& chosen) {
    if (self && !chosen.isEmpty()) self->set_folder(std::filesystem::path(chosen.front().toStdString()));
  });
  // open() returns at once, so the choice arrives through filesSelected, and the prompt deletes
  // itself when closed.
  prompt->open();
}

// Enter in the name field comes here without passing the submit button, so its disabled state is
// no guard: the pending check and the model's own bot count check are. The owner has to call
// set_pending(true) while it saves, as nothing here does.
void GroupDialog::submit() {
  if (pending_) return;
  auto group = model_.submit(name_->text().toStdString());
  if (group && on_submit) on_submit(std::move(*group));
}

void GroupDialog::set_pending(bool pending) {
  pending_ = pending;
  refresh();
}

void GroupDialog::rebuild_rows() {
  // A row may be the one whose click is being handled: it goes later.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // The stretch at the end of the layout is an item without a widget. takeAt hands over the
    // item, which is deleted here, while the widget belongs to list_.
    if (QWidget* w = item->widget()) {
      w->hide();
      // The old row stays a child of list_ until the event loop deletes it. Without its name, a
      // lookup by object name finds the new row instead.
      w->setObjectName(QString());
      w->deleteLater();
    }
    delete item;
  }
  // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  for (const core::Bot& bot : model_.offered()) {
    const std::string id = bot.id;
    const bool selected = model_.is_selected(id);
    auto* row = new GroupBotRow([this, id] { toggle_bot(id); }, list_);
    row->setObjectName(QString::fromStdString("group-bot-" + id));
    row->setFixedHeight(44);
    row->setProperty("selected", selected);
    // With six bots chosen the others fade. They still take clicks, which the model ignores, while
    // chosen rows stay bright because they can be dropped.
    const bool dimmed = !selected && model_.full();
    row->setCursor(dimmed ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (selected) {
      row->setAutoFillBackground(true);
      row->setBackgroundRole(QPalette::Highlight);
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(8);
    line->addWidget(new AvatarWidget(kit_, bot.avatar, bot.id, 30, dark, row));
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    auto* name = plain_label(QString::fromStdString(bot.name), row);
    text->addWidget(name);
    if (!bot.description.empty()) {
      auto* description = plain_label(QString::fromStdString(bot.description), row);
      description->setForegroundRole(QPalette::PlaceholderText);
      description->setMaximumWidth(320);
      text->addWidget(description);
    }
    line->addLayout(text, 1);
    if (selected) {
      const bool lead = model_.is_lead(id);
      auto* pill = new QPushButton(tr_q(lead ? "Lead" : "Set lead"), row);
      pill->setObjectName(QString::fromStdString("group-lead-" + id));
      pill->setCheckable(true);
      pill->setChecked(lead);
      pill->setCursor(Qt::PointingHandCursor);
      // The pill's click is its own, not the row's.
      connect(pill, &QPushButton::clicked, this, [this, id] { set_lead(id); });
      line->addWidget(pill);
    }
    auto* check = plain_label(selected ? QString::fromUtf8("\u2713") : QString(), row);
    check->setObjectName(QString::fromStdString("group-check-" + id));
    check->setFixedSize(18, 18);
    check->setAlignment(Qt::AlignCenter);
    line->addWidget(check);
    if (dimmed) {
      auto* effect = new QGraphicsOpacityEffect(row);
      effect->setOpacity(0.5);
      row->setGraphicsEffect(effect);
    }
    rows_->addWidget(row);
  }
  // Takes up the spare height, so a short list stays at the top with its rows together.
  rows_->addStretch();
}

// Safe to repeat, as it derives everything from the model and pending_. Rows are skipped when too
// few bots are offered, because their scroll area is hidden then.
void GroupDialog::refresh() {
  const auto& folder = model_.folder();
  folder_->setText(folder ? QString::fromStdString(core::project_display_name(*folder))
                          : tr_q("The group chat's own folder"));
  folder_path_->setVisible(folder.has_value());
  folder_path_->setText(folder ? QString::fromStdString(folder->string()) : QString());
  counter_->setText(QString::fromStdString(model_.counter()));
  if (!model_.too_few_offered()) rebuild_rows();
  submit_->setEnabled(!pending_ && model_.can_submit());
}

}  // namespace mirvane::desktop
