/*
 * Shows a row of flat chip buttons from a ContextRowState and reports clicks as signals, leaving
 * the choices themselves to the receiver. The constructor builds the chips and applies an empty
 * state; after that, show_state sets texts, icons and visibility from each new state and keeps a
 * copy. The two picker menus are built from that copy as they open, and a picked entry goes out as
 * its index in the copy's list.
 */
#include "desktop/composer/context_row.h"

#include "core/model/threads/labels.h"
#include "desktop/kit/kit_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace mirvane::desktop {

namespace {

constexpr int kIconPx = 13;

// Button texts take "&" as a mnemonic; names are shown as they are.
QString plain(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

}  // namespace

ContextRowView::ContextRowView(SvgRenderCache& renders, QWidget* parent) : QWidget(parent), renders_(renders) {
  setObjectName("context-row");
  // The layout has to exist before the first chip() call, because chip() appends each button to
  // it; the order of the calls is therefore the order on screen.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  machine_ = chip("machine", "monitor");
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::VLine);
  line->setFixedHeight(14);
  separator_ = line;
  row->addWidget(separator_);
  project_ = chip("project-picker", "folder");
  workspace_ = chip("workspace-picker", "folder-git-2");
  branch_ = chip("branch", "git-branch");
  branch_picker_ = chip("branch-picker", "git-branch");
  row->addStretch(1);
  // The project chip opens the window's project picker.
  connect(project_, &QToolButton::clicked, this, [this] { Q_EMIT project_picker_asked(project_); });
  for (auto [button, fill_menu] : {std::pair<QToolButton*, int>{workspace_, 1}, {branch_picker_, 2}}) {
    auto* menu = new QMenu(button);
    menu->setObjectName(button->objectName() + "-menu");
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // Filling on aboutToShow means show_state never has to touch the menus: each opening reads the
    // lists held in state_ at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, which = fill_menu] {
      if (which == 1) fill(menu, state_.worktree_items, true);
      if (which == 2) fill(menu, state_.branch_items, false);
    });
  }
  // Hides the chips that an empty state does not call for, since each one is created without
  // regard to state.
  show_state({});
}

QToolButton* ContextRowView::chip(const char* id, std::string_view icon) {
  auto* b = new QToolButton(this);
  b->setObjectName(id);
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setForegroundRole(QPalette::PlaceholderText);
  b->setIcon(QIcon(kit_icon_pixmap(renders_, icon, palette().color(QPalette::PlaceholderText), kIconPx,
                                   devicePixelRatioF())));
  // Kept so that show_state can tell which icon the button carries, as a QIcon does not give its
  // name back.
  b->setProperty("icon-name", QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())));
  static_cast<QHBoxLayout*>(layout())->addWidget(b);
  return b;
}

void ContextRowView::fill(QMenu* menu, const std::vector<ChoiceItem>& items, bool worktrees) {
  // Clearing also deletes the old actions the menu owns, and their connections with them, so
  // reopening does not make one pick emit twice.
  menu->clear();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].separator_before) menu->addSeparator();
    // QAction texts treat "&" as a mnemonic: branch names are doubled.
    QAction* a = menu->addAction(plain(items[i].label));
    a->setObjectName(QString::fromStdString((worktrees ? "worktree-item-" : "branch-item-") + std::to_string(i)));
    a->setCheckable(true);
    a->setChecked(items[i].marked);
    a->setEnabled(items[i].enabled);
    // Counts items only, not separators: the third item is 2 even with a separator above it.
    const int index = static_cast<int>(i);
    connect(a, &QAction::triggered, this, [this, index, worktrees] {
      if (worktrees) {
        Q_EMIT worktree_item(index);
      } else {
        Q_EMIT branch_item(index);
      }
    });
  }
}

void ContextRowView::show_state(const ContextRowState& state) {
  // The first call must pass even when its state equals the default state_, hence shown_.
  if (shown_ && state == state_) return;
  shown_ = true;
  state_ = state;
  machine_->setVisible(state.offline.has_value());
  if (state.offline) machine_->setText(plain(*state.offline));
  project_->setVisible(state.new_chat);
  // Divides the offline device from the project chip, so it needs both.
  separator_->setVisible(state.offline && state.new_chat);
  const bool checkout = state.new_chat && !state.bot;
  if (state.bot) {
    project_->setText(plain(*state.bot));
  } else {
    project_->setText(plain(project_picker_label(state.folder)));
  }
  // A bot takes precedence over a folder, matching the text chosen above.
  const std::string_view icon = state.bot ? "bot" : state.folder ? "folder" : "message-circle";
  if (project_->property("icon-name").toString().toStdString() != icon) {
    project_->setIcon(QIcon(kit_icon_pixmap(renders_, icon, palette().color(QPalette::PlaceholderText), kIconPx,
                                            devicePixelRatioF())));
    project_->setProperty("icon-name", QString::fromUtf8(icon.data(), static_cast<qsizetype>(icon.size())));
  }
  workspace_->setVisible(checkout);
  workspace_->setText(plain(state.workspace_label));
  branch_->setVisible(checkout && state.branch.kind == BranchAreaKind::Chip);
  branch_picker_->setVisible(checkout && state.branch.kind == BranchAreaKind::Picker);
  branch_->setText(plain(state.branch.label));
  branch_picker_->setText(plain(state.branch.label));
}

}  // namespace mirvane::desktop
