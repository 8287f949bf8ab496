#include "desktop/shell/workspace_menu.h"

#include "base/utf8.h"
#include "core/i18n/i18n.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

QString workspace_label(const core::Workspace& ws) {
  QString label = QString::fromStdString(ws.title);
  if (ws.device) label += QStringLiteral(" \u00b7 ") + QString::fromStdString(ws.device_name.value_or(*ws.device));
  return label;
}

}  // namespace

QMenu* build_workspace_menu(const std::vector<core::Workspace>& workspaces, const std::optional<std::string>& current,
                            const WorkspaceMenuHandlers& handlers, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName("workspace-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& ws : workspaces) {
    QAction* a = menu->addAction(workspace_label(ws));
    a->setObjectName(QString::fromStdString("workspace-menu-switch:" + ws.id));
    a->setCheckable(true);
    a->setChecked(current == ws.id);
    const std::string id = ws.id;
    QObject::connect(a, &QAction::triggered, menu, [switch_to = handlers.switch_to, id] {
      if (switch_to) switch_to(id);
    });
  }
  QMenu* windows = menu->addMenu(ui_text("Open in New Window"));
  windows->setObjectName("workspace-menu-new-window");
  for (const auto& ws : workspaces) {
    if (current == ws.id) continue;
    QAction* a = windows->addAction(workspace_label(ws));
    a->setObjectName(QString::fromStdString("workspace-menu-window:" + ws.id));
    const std::string id = ws.id;
    QObject::connect(a, &QAction::triggered, menu, [open = handlers.open_in_new_window, id] {
      if (open) open(id);
    });
  }
  windows->setEnabled(!windows->isEmpty());
  menu->addSeparator();
  QAction* create = menu->addAction(ui_text("New workspace"));
  create->setObjectName("workspace-menu-create");
  QObject::connect(create, &QAction::triggered, menu, [parent, make = handlers.create] {
    auto* dialog = new WorkspaceCreateDialog(make, parent);
    dialog->open();
  });
  QAction* manage = menu->addAction(ui_text("Manage workspaces"));
  manage->setObjectName("workspace-menu-manage");
  QObject::connect(manage, &QAction::triggered, menu, [go = handlers.manage] {
    if (go) go();
  });
  return menu;
}

WorkspaceCreateDialog::WorkspaceCreateDialog(std::function<void(const std::string&)> create, QWidget* parent)
    : QDialog(parent) {
  setObjectName("workspace-create-dialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ui_text("New workspace"));
  auto* layout = new QVBoxLayout(this);
  title_ = new QLineEdit(this);
  title_->setObjectName("workspace-create-title");
  title_->setPlaceholderText(ui_text("Workspace name"));
  layout->addWidget(title_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(ui_text("Create"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("workspace-create-ok");
  ok->setEnabled(false);
  QPushButton* cancel = buttons->addButton(ui_text("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("workspace-create-cancel");
  layout->addWidget(buttons);
  auto typed = [this] { return std::string(base::trim_unicode_space(title_->text().toStdString())); };
  auto blank = [typed] { return typed().empty(); };
  connect(title_, &QLineEdit::textChanged, this, [ok, blank] { ok->setEnabled(!blank()); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, this, [this, create = std::move(create), typed] {
    const std::string title = typed();
    if (title.empty()) return;
    accept();
    if (create) create(title);
  });
}

}  // namespace mirvane::desktop
