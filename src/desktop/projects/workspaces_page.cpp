/*
 * Draws the Settings page for workspaces by throwing away its widgets and building them again from
 * the model. A click calls a method of the model, the model changes its state and raises its
 * changed signal, and that signal leads back to the redraw. While the editor is open, hub
 * refreshes, device changes from the settings and palette changes are held off so the typing
 * survives. The sources built here tie the model to the hub and to the agent panel, which is
 * looked up anew on each use.
 */
#include "desktop/projects/workspaces_page.h"

#include "desktop/projects/avatars.h"
#include "desktop/projects/workspace_push.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/settings/device_picker.h"
#include "desktop/settings/page_parts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Shows the look's text as a label. Only a tile look gets the bolder weight and the rounded
// background; other looks are plain text in the same fixed square, so rows line up either way.
QLabel* avatar(const std::optional<std::string>& icon, const std::string& title, int size, QWidget* parent) {
  const AvatarLook look = workspace_avatar_look(icon, title, static_cast<float>(size));
  auto* l = new QLabel(qs(look.text), parent);
  l->setFixedSize(size, size);
  l->setAlignment(Qt::AlignCenter);
  QFont f = l->font();
  // Qt wants a pixel size above zero, and the cast cuts fractions: 0.8 would become 0, so 1 is the
  // floor.
  f.setPixelSize(std::max(1, static_cast<int>(look.text_size)));
  if (look.tile) f.setWeight(QFont::DemiBold);
  l->setFont(f);
  if (look.tile)
    l->setStyleSheet(QString("background:palette(alternate-base);border-radius:%1px;").arg(look.radius));
  return l;
}

}  // namespace

WorkspacesPageSources hub_workspaces_sources(std::weak_ptr<Hub> hub, std::function<const MirrorState*()> state,
                                             std::function<AgentPanel*()> panel) {
  WorkspacesPageSources s;
  s.state = std::move(state);
  // The panel is asked for at each call instead of being kept, as its window can close while the
  // page lives: then there is no active workspace and a save does nothing.
  s.active_workspace = [panel]() -> std::optional<std::string> {
    AgentPanel* p = panel ? panel() : nullptr;
    return p ? p->active_workspace() : std::nullopt;
  };
  s.save = [panel](const WorkspaceSave& save) {
    AgentPanel* p = panel ? panel() : nullptr;
    if (!p) return;
    // With an id an existing workspace is changed; without one a workspace is created, and only
    // then is the device passed on.
    if (save.workspace_id)
      p->update_workspace(*save.workspace_id, save.title, save.icon);
    else
      p->create_workspace(save.title, save.icon, save.device);
  };
  s.act = hub_act(hub);
  // The request may block, so it runs on the pool. Its answer is queued to the application object,
  // which brings it back to the UI thread where the model must be used.
  s.delete_on_device = workspace_delete_sender(blocking_pool_runner(), [](std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
  });
  return s;
}

WorkspacesPage::WorkspacesPage(Settings& settings, WorkspacesPageSources sources, std::weak_ptr<Hub> hub,
                               QWidget* parent)
    : HubPage(settings, std::move(hub), parent) {
  model_ = std::make_unique<WorkspacesPageModel>(std::move(sources), settings.workspaces_device());
  // The handler holds a plain this, so the destructor has to disconnect it. The first redraw is
  // called by hand because building the model raises no signal.
  model_connection_ = model_->changed.connect([this] { redraw(); });
  redraw();
}

WorkspacesPage::~WorkspacesPage() {
  model_->changed.disconnect(model_connection_);
}

// Choosing the device again would clear a pending delete and the error, so an unchanged device is
// left alone.
void WorkspacesPage::follow_device() {
  if (!model_->editor() && model_->device() != settings_.workspaces_device())
    model_->choose_device(settings_.workspaces_device());
}

void WorkspacesPage::refresh() {
  if (!model_->editor()) redraw();
}

// Call only while the model has an editor, as the optional is read unchecked. The reference e
// serves the building alone; the handlers take copies or go through the model, since a saved or
// cancelled editor is gone.
QWidget* WorkspacesPage::editor_view(QWidget* parent) {
  const WorkspaceEditor& e = *model_->editor();
  auto* view = new QWidget(parent);
  view->setObjectName("workspace-editor");
  auto* vl = new QVBoxLayout(view);
  auto* title_row = new QWidget(view);
  auto* tl = new QHBoxLayout(title_row);
  tl->setContentsMargins(0, 0, 0, 0);
  QLabel* preview = avatar(e.icon, e.title_input, 28, title_row);
  preview->setObjectName("workspace-editor-preview");
  tl->addWidget(preview);
  auto* title = new QLineEdit(qs(e.title_input), title_row);
  title->setObjectName("workspace-editor-title");
  title->setPlaceholderText(tr_text("Workspace name"));
  // Setting the title raises no signal, so the field is not rebuilt under the cursor; the preview
  // is brought up to date by hand instead. The icon can be captured by value because picking
  // another one redraws the whole editor with a new handler.
  QObject::connect(title, &QLineEdit::textEdited, title, [this, preview, icon = e.icon](const QString& t) {
    model_->set_editor_title(t.toStdString());
    const AvatarLook look = workspace_avatar_look(icon, t.toStdString(), 28);
    preview->setText(qs(look.text));
  });
  QObject::connect(title, &QLineEdit::returnPressed, title, [this] { model_->save_editor(); });
  tl->addWidget(title, 1);
  vl->addWidget(title_row);
  auto* palette = new QWidget(view);
  auto* grid = new QGridLayout(palette);
  grid->setSpacing(2);
  const auto& emojis = workspace_emojis();
  for (size_t i = 0; i < emojis.size(); ++i) {
    auto* cell = new QToolButton(palette);
    cell->setObjectName(named("workspace-emoji", i));
    cell->setText(qs(std::string(emojis[i])));
    cell->setFixedSize(30, 30);
    cell->setCheckable(true);
    cell->setChecked(e.icon == emojis[i]);
    cell->setAutoRaise(true);
    QObject::connect(cell, &QToolButton::clicked, cell,
                     [this, emoji = std::string(emojis[i])] { model_->set_editor_icon(emoji); });
    // Twelve cells to a row: index 23 lands in row 1, column 11.
    grid->addWidget(cell, static_cast<int>(i / 12), static_cast<int>(i % 12));
  }
  vl->addWidget(palette);
  auto* footer = new QWidget(view);
  auto* fl = new QHBoxLayout(footer);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->addStretch(1);
  auto* cancel = button(footer, "workspace-editor-cancel", "Cancel");
  cancel->setFlat(true);
  QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { model_->cancel_editor(); });
  auto* save = button(footer, "workspace-editor-save", workspace_editor_save_label(e));
  save->setDefault(true);
  QObject::connect(save, &QPushButton::clicked, save, [this] { model_->save_editor(); });
  fl->addWidget(cancel);
  fl->addWidget(save);
  vl->addWidget(footer);
  // An icon pick rebuilds the editor, so the focus is given to the new title field and typing can
  // go on.
  title->setFocus();
  return view;
}

QIcon WorkspacesPage::icon(const char* name) {
  return QIcon(kit_icon_pixmap(renders_, name, palette().color(QPalette::WindowText), 16, devicePixelRatioF()));
}

// The model is still null if an event comes before the constructor body has made it. With the
// editor open the old icon colours stay until the next redraw.
void WorkspacesPage::changeEvent(QEvent* event) {
  HubPage::changeEvent(event);
  // The icons are drawn in the text colour: a new theme draws them again.
  if (event->type() == QEvent::PaletteChange && model_ && !model_->editor()) redraw();
}

// May run inside a click handler of a widget it is about to replace, because the model signals at
// once. Nothing after the model call in such a handler may therefore touch the old widgets.
void WorkspacesPage::redraw() {
  clear_children(body_);
  // Unchecked cast: the body's layout has to be a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  const WorkspacesListing listing = model_->listing();
  const auto& editor = model_->editor();

  auto* picker = new SettingsDevicePicker("Workspaces", DevicePageKind::Workspaces, body_);
  picker->show_mirror(model_->mirror(), DevicePageKind::Workspaces, model_->device(), editor.has_value());
  picker->chosen = [this](const AgentDevice& d) { model_->choose_device(d); };
  layout->addWidget(picker);
  auto* description = line(body_, "workspace-description", true);
  description->setText(qs(listing.description));
  layout->addWidget(description);
  auto* header = new QWidget(body_);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  auto* count = line(header, "workspace-count", true);
  count->setText(qs(listing.count));
  hl->addWidget(count, 1);
  auto* add = button(header, "workspace-add", "New workspace");
  add->setIcon(icon("plus"));
  add->setEnabled(!editor && listing.usable);
  QObject::connect(add, &QPushButton::clicked, add, [this] { model_->open_editor(std::nullopt); });
  hl->addWidget(add);
  layout->addWidget(header);
  if (model_->error()) {
    auto* error = line(body_, "workspace-error");
    error->setText(qs(*model_->error()));
    error->setStyleSheet("color:#d0423a;background:rgba(208,66,58,0.08);border-radius:6px;padding:6px;");
    layout->addWidget(error);
  }
  // Comes before the empty check, so the first workspace of a device can be created too.
  if (editor && !editor->workspace_id) layout->addWidget(editor_view(body_));
  if (listing.rows.empty()) {
    auto* empty = line(body_, "workspace-empty", true);
    empty->setText(tr_text("No workspaces here yet."));
    layout->addWidget(empty);
    return;
  }
  auto* card = new QFrame(body_);
  card->setObjectName("workspace-list");
  card->setFrameShape(QFrame::StyledPanel);
  auto* cl = new QVBoxLayout(card);
  for (size_t i = 0; i < listing.rows.size(); ++i) {
    const WorkspaceRow& row = listing.rows[i];
    auto* main = new QWidget(card);
    main->setObjectName(named("workspace-row", i));
    auto* ml = new QHBoxLayout(main);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->addWidget(avatar(row.icon, row.title, 24, main));
    auto* column = new QWidget(main);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(qs(row.title), column);
    title->setObjectName(named("workspace-title", i));
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    // Left to itself QLabel guesses the format, and a title that looks like HTML would be rendered
    // as markup.
    title->setTextFormat(Qt::PlainText);
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(8);
    title_row->addWidget(title, 0);
    if (row.this_window) {
      // The window's own workspace: a badge tinted with the accent colour.
      auto* badge = new QLabel(tr_text("This window"), column);
      badge->setObjectName(named("workspace-this-window", i));
      // The tint is given twice: as a hex name for the text, and as separate channels for the
      // background, where rgba adds the 12 percent opacity.
      QColor tint = palette().color(QPalette::Highlight);
      badge->setStyleSheet(QString("color:%1;background:rgba(%2,%3,%4,0.12);border-radius:4px;padding:1px 6px;")
                               .arg(tint.name())
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue()));
      title_row->addWidget(badge, 0);
    }
    title_row->addStretch(1);
    col->addLayout(title_row);
    auto* detail = new QLabel(qs(row.detail), column);
    detail->setObjectName(named("workspace-detail", i));
    detail->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(detail);
    ml->addWidget(column, 1);
    auto* menu_button = new QToolButton(main);
    menu_button->setObjectName(named("workspace-menu", i));
    menu_button->setText(QStringLiteral("…"));
    menu_button->setPopupMode(QToolButton::InstantPopup);
    // Locked while an editor is open: Edit on another row would replace the draft without saving
    // it.
    menu_button->setEnabled(!editor);
    auto* menu = new QMenu(menu_button);
    QAction* edit = menu->addAction(icon("pencil"), tr_text("Edit"));
    edit->setObjectName("workspace-edit");
    edit->setEnabled(row.edit_enabled);
    menu->addSeparator();
    QAction* del = menu->addAction(icon("trash-2"), tr_text("Delete"));
    del->setObjectName("workspace-delete");
    del->setEnabled(row.delete_enabled);
    // The id is copied because row points into the local listing, which is gone when the menu is
    // used.
    QObject::connect(edit, &QAction::triggered, menu, [this, id = row.id] { model_->open_editor(id); });
    QObject::connect(del, &QAction::triggered, menu, [this, id = row.id] { model_->request_delete(id); });
    menu_button->setMenu(menu);
    ml->addWidget(menu_button);
    cl->addWidget(main);
    // Compares an optional with a string, so with no pending delete no row matches. The question
    // appears under its own row, and the answer goes to the model with that row's id.
    if (model_->pending_delete() == row.id) {
      auto* confirm = new QWidget(card);
      auto* fl = new QHBoxLayout(confirm);
      fl->setContentsMargins(0, 0, 0, 0);
      fl->addWidget(new QLabel(qs(row.delete_question), confirm), 1);
      auto* cancel = new QPushButton(tr_text("Cancel"), confirm);
      cancel->setObjectName(named("workspace-delete-cancel", i));
      auto* yes = new QPushButton(tr_text("Delete"), confirm);
      yes->setObjectName(named("workspace-delete-confirm", i));
      QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { model_->cancel_delete(); });
      QObject::connect(yes, &QPushButton::clicked, yes, [this, id = row.id] { model_->confirm_delete(id); });
      fl->addWidget(cancel);
      fl->addWidget(yes);
      cl->addWidget(confirm);
    }
    // The editor of a new workspace has no id and so matches no row.
    if (editor && editor->workspace_id == row.id) cl->addWidget(editor_view(card));
    if (i + 1 < listing.rows.size()) cl->addWidget(row_divider(card));
  }
  layout->addWidget(card);
}

}  // namespace mirvane::desktop
