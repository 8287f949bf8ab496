/*
 * Shows the project form as widgets and wraps it in a modal window. Input goes one way, from
 * widget signals into the ProjectDialog, and comes back through its `changed` signal, on which
 * redraw() sets visibility, enabled state and texts from the model. Folders come from the system
 * chooser for a project on this computer and from a FolderPicker layer for one on another device;
 * images come from the system chooser. Choosers answer later, so their callbacks hold the dialog
 * weakly or are cut off when the view goes.
 */
#include "desktop/projects/project_dialog_view.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/text.h"
#include "desktop/projects/avatars.h"
#include "desktop/projects/folder_picker_layer.h"
#include "desktop/projects/project_avatar_view.h"

#include <QFileDialog>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr int kModalWidth = 480;

QString translated(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

QLabel* section_label(std::string_view text, QWidget* parent) {
  auto* l = new QLabel(translated(text), parent);
  QFont f = l->font();
  f.setWeight(QFont::DemiBold);
  l->setFont(f);
  return l;
}

QLabel* muted(QWidget* parent) {
  auto* l = new QLabel(parent);
  // A palette role rather than a fixed colour lets the text follow the theme.
  l->setForegroundRole(QPalette::PlaceholderText);
  l->setWordWrap(true);
  return l;
}

QPushButton* button(const char* id, std::string_view text, QWidget* parent) {
  auto* b = new QPushButton(translated(text), parent);
  b->setObjectName(id);
  // Push buttons inside a QDialog are auto-default unless told otherwise, and Return could then
  // press one of them.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

ProjectDialogView::ProjectDialogView(std::shared_ptr<ProjectDialog> dialog, QWidget* parent,
                                     std::function<FolderPickerOps(const std::string&)> picker_ops)
    : QWidget(parent), dialog_(std::move(dialog)), picker_ops_(std::move(picker_ops)) {
  setObjectName("project-dialog");
  // Without a supplied factory, the picker works on the device through operations made for this
  // view.
  if (!picker_ops_) picker_ops_ = [this](const std::string& device) { return device_picker_ops(this, device); };
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);

  // 1. The icon, in edit mode.
  icon_section_ = new QWidget(this);
  auto* il = new QVBoxLayout(icon_section_);
  il->setContentsMargins(0, 0, 0, 0);
  il->addWidget(section_label("Project icon", icon_section_));
  auto* icon_row = new QHBoxLayout();
  preview_ = new ProjectAvatarView(icon_section_);
  icon_row->addWidget(preview_);
  emoji_ = new QToolButton(icon_section_);
  emoji_->setObjectName("project-emoji");
  emoji_->setText(translated("Emoji"));
  emoji_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(emoji_);
  menu->setObjectName("project-emoji-menu");
  const auto& choices = project_emoji_choices();
  for (size_t i = 0; i < choices.size(); ++i) {
    QAction* a = menu->addAction(QString::fromUtf8(choices[i].data(), static_cast<int>(choices[i].size())));
    a->setObjectName(QString("project-emoji:%1").arg(i));
    std::weak_ptr<ProjectDialog> weak = dialog_;
    // The action keeps only a view of the text, so the list of choices must outlive the menu.
    const std::string_view emoji = choices[i];
    // The status is dropped because a choice for a dialog that is gone needs no answer.
    QObject::connect(a, &QAction::triggered, a, [weak, emoji] { (void)set_dialog_emoji(weak, emoji); });
  }
  emoji_->setMenu(menu);
  icon_row->addWidget(emoji_);
  image_ = button("project-image", "Choose image\u2026", icon_section_);
  QObject::connect(image_, &QPushButton::clicked, this, [this] { choose_image(); });
  icon_row->addWidget(image_);
  reset_ = button("reset-project-icon", "Reset icon", icon_section_);
  QObject::connect(reset_, &QPushButton::clicked, this, [this] { dialog_->reset_icon(); });
  icon_row->addWidget(reset_);
  icon_row->addStretch(1);
  il->addLayout(icon_row);
  image_hint_ = new QLabel(translated("Choose a PNG, JPEG, WebP or SVG image up to 4 MB."), icon_section_);
  image_hint_->setObjectName("project-image-hint");
  image_hint_->setStyleSheet("color:#d97706;");
  image_hint_->setWordWrap(true);
  il->addWidget(image_hint_);
  layout->addWidget(icon_section_);

  // 2. The name.
  layout->addWidget(section_label("Project name", this));
  name_ = new QLineEdit(this);
  name_->setObjectName("project-name");
  name_->setPlaceholderText(translated("Project name"));
  // The text is filled in before textChanged is connected, so the initial name is not reported
  // back to the form as an edit.
  name_->setText(QString::fromStdString(dialog_->name_input()));
  QObject::connect(name_, &QLineEdit::textChanged, this,
                   [this](const QString& t) { dialog_->set_name_input(t.toStdString()); });
  // Return submits through the form, which ignores it while submission is not allowed.
  QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { dialog_->submit(); });
  layout->addWidget(name_);
  name_hint_ = muted(this);
  name_hint_->setObjectName("project-name-hint");
  layout->addWidget(name_hint_);

  // 3. The source folder.
  layout->addWidget(section_label("Source folder", this));
  add_row_ = new QWidget(this);
  auto* al = new QHBoxLayout(add_row_);
  al->setContentsMargins(0, 0, 0, 0);
  auto* add = button("project-folder-add", "Add", add_row_);
  add->setIcon(QIcon::fromTheme("folder-new"));
  QObject::connect(add, &QPushButton::clicked, this, [this] { choose_folder(); });
  al->addWidget(add);
  auto* add_hint = new QLabel(translated("Choose a folder as the project's workspace."), add_row_);
  auto* faded = new QGraphicsOpacityEffect(add_hint);
  faded->setOpacity(0.8);
  add_hint->setGraphicsEffect(faded);
  al->addWidget(add_hint, 1);
  layout->addWidget(add_row_);
  auto* row = new QFrame(this);
  folder_row_ = row;
  row->setObjectName("project-folder-row");
  row->setFrameShape(QFrame::StyledPanel);
  row->setFixedHeight(40);
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(8, 0, 4, 0);
  auto* icon = new QLabel(row);
  icon->setPixmap(QIcon::fromTheme("folder").pixmap(16, 16));
  rl->addWidget(icon);
  folder_path_ = new QLabel(row);
  folder_path_->setObjectName("project-folder-path");
  folder_path_->setMinimumWidth(0);
  // The Ignored policy keeps a long path from widening the dialog; the label takes the space left
  // over and redraw() shortens the text.
  folder_path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  rl->addWidget(folder_path_, 1);
  clear_ = new QToolButton(row);
  clear_->setObjectName("project-folder-clear");
  clear_->setText(QStringLiteral("\u00d7"));
  clear_->setAutoRaise(true);
  QObject::connect(clear_, &QToolButton::clicked, this, [this] { dialog_->clear_folder(); });
  rl->addWidget(clear_);
  layout->addWidget(row);

  // 4. The footer.
  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  auto* cancel = button("project-dialog-cancel", "Cancel", this);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { dialog_->cancel(); });
  footer->addWidget(cancel);
  submit_ = button("project-dialog-submit", dialog_->editing() ? "Save" : "Create project", this);
  QObject::connect(submit_, &QPushButton::clicked, this, [this] { dialog_->submit(); });
  footer->addWidget(submit_);
  layout->addLayout(footer);

  // Connected last, because redraw() uses the widgets built above. The direct call that follows
  // paints the starting state, as the signal only tells of later changes.
  connection_ = dialog_->changed.connect([this] { redraw(); });
  redraw();
}

// The form and the picker are shared and may outlive this view, so the handlers that capture
// `this` must be disconnected. The picker layer is a child of the window, not of this view, so it
// would stay open unless deleted here.
ProjectDialogView::~ProjectDialogView() {
  dialog_->changed.disconnect(connection_);
  if (picker_) picker_->chosen.disconnect(picker_connection_);
  delete folder_layer_.data();
}

void ProjectDialogView::redraw() {
  const ProjectDialog& d = *dialog_;
  const bool editing = d.editing();
  icon_section_->setVisible(editing);
  if (editing) {
    // While the name is blank the preview uses the folder's name, so the letters and tint change
    // as the user types.
    preview_->set_project(d.icon(), *d.editing_folder(), d.preview_name());
    emoji_->setEnabled(!d.busy());
    image_->setEnabled(!d.busy());
    reset_->setVisible(d.icon().has_value());
    reset_->setEnabled(!d.busy());
    image_hint_->setVisible(d.image_failed());
  }
  const std::optional<std::string> hint = d.naming_hint();
  // The hint is hidden, not emptied, when there is none, so it takes no room in the layout.
  name_hint_->setVisible(hint.has_value());
  if (hint) name_hint_->setText(QString::fromStdString(*hint));
  add_row_->setVisible(!editing && !d.chosen_folder());
  // Both getters return references to the form's members, so this binds without a copy and is
  // valid for the length of this call.
  const std::optional<fs::path>& shown = editing ? d.editing_folder() : d.chosen_folder();
  folder_row_->setVisible(shown.has_value());
  clear_->setVisible(!editing);
  if (shown) {
    const QString path = QString::fromStdString(core::path_lossy(*shown));
    folder_path_->setToolTip(path);
    // Before the first layout the label may have no useful width, so at least 320 pixels are
    // assumed: a width of 100 elides at 320, a width of 400 at 400. The middle is cut so both ends
    // of the path stay readable, and the tooltip has it whole.
    folder_path_->setText(folder_path_->fontMetrics().elidedText(path, Qt::ElideMiddle,
                                                                 std::max(folder_path_->width(), 320)));
    if (editing) folder_path_->setForegroundRole(QPalette::PlaceholderText);
  }
  submit_->setEnabled(d.can_submit());
}

// Opens the system chooser and returns at once; `done` runs later, at most once, with the path or
// with none when cancelled.
void ProjectDialogView::open_local_chooser(bool folder, PathChosen done) {
  auto* chooser = new QFileDialog(this);
  chooser->setObjectName(folder ? "project-folder-chooser" : "project-image-chooser");
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
  if (folder) chooser->setOption(QFileDialog::ShowDirsOnly);
  chooser->setLabelText(QFileDialog::Accept, translated(folder ? "Add" : "Choose image\u2026"));
  // The flag is shared because `answer` is copied into both connections; separate flags would let
  // each copy answer once.
  auto answered = std::make_shared<bool>(false);
  auto answer = [answered, done](std::optional<fs::path> p) {
    if (*answered) return;
    *answered = true;
    done(std::move(p));
  };
  // With `this` as context, the connection ends with the view, so no answer arrives after that.
  QObject::connect(chooser, &QFileDialog::accepted, this, [chooser, answer] {
    const QStringList files = chooser->selectedFiles();
    // An accepted chooser without a file is treated as a cancelled one.
    if (files.isEmpty()) return answer(std::nullopt);
    answer(fs::path(files.front().toStdString()));
  });
  QObject::connect(chooser, &QFileDialog::rejected, this, [answer] { answer(std::nullopt); });
  chooser->open();
}

void ProjectDialogView::choose_folder() {
  if (dialog_->editing()) return;
  const std::optional<std::string>& device = dialog_->device();
  // No device means the folder is on this computer, where the system chooser can see it.
  if (!device) {
    std::weak_ptr<ProjectDialog> weak = dialog_;
    open_local_chooser(true, [weak](std::optional<fs::path> folder) {
      if (auto d = weak.lock()) d->folder_chosen(std::move(folder));
    });
    return;
  }
  // An earlier picker and its layer are dropped first, so there is one at a time and its
  // connection is not overwritten while still active.
  release_picker();
  picker_ = std::make_shared<FolderPicker>(picker_ops_(*device));
  picker_connection_ = picker_->chosen.connect([this](const std::optional<std::string>& path) {
    // Closed and released once the picker's signal has returned.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
          // The queued call owns a copy of the path, so releasing the picker first does not lose
          // it. If the view is destroyed before the call runs, Qt discards it.
          release_picker();
          if (path) dialog_->folder_chosen(fs::path(*path));
        },
        Qt::QueuedConnection);
  });
  // The layer's parent is the whole window, so this view has to remove it itself, in
  // release_picker() or in the destructor.
  auto* layer = new FolderPickerLayer(picker_, "Choose source folder", "source-folder-modal", window());
  QObject::connect(layer, &QDialog::rejected, this, [this, layer] {
    // Closing the layer counts as cancelling the picker. A layer already let go no longer equals
    // folder_layer_, so its late rejection cannot cancel a newer picker.
    if (folder_layer_ == layer && picker_) picker_->cancel();
  });
  folder_layer_ = layer;
  layer->open();
}

void ProjectDialogView::release_picker() {
  // Disconnecting comes before the reset, because the picker may live on in other hands and would
  // still call into this view.
  if (picker_) picker_->chosen.disconnect(picker_connection_);
  picker_.reset();
  if (QDialog* layer = folder_layer_.data()) {
    // The pointer is cleared before the layer is hidden, so anything the layer sends from here on
    // no longer matches. Deletion waits for the event loop, as the layer may still be handling an
    // event.
    folder_layer_.clear();
    layer->hide();
    layer->deleteLater();
  }
}

void ProjectDialogView::choose_image() {
  // The form turns busy before the chooser opens, which disables the icon buttons and submission
  // meanwhile. A cancelled chooser answers none, and image_chosen then ends the busy state.
  if (!dialog_->begin_image()) return;
  std::weak_ptr<ProjectDialog> weak = dialog_;
  open_local_chooser(false, [weak](std::optional<fs::path> file) {
    if (auto d = weak.lock()) d->image_chosen(std::move(file));
  });
}

ProjectDialogModal::ProjectDialogModal(std::shared_ptr<ProjectDialog> dialog, QWidget* parent,
                                       std::function<FolderPickerOps(const std::string&)> picker_ops)
    : QDialog(parent) {
  setObjectName("project-dialog-modal");
  // The title reads `dialog` before the pointer is moved into the view below; after that it is
  // empty here.
  setWindowTitle(translated(dialog->editing() ? "Edit project" : "Create project"));
  setFixedWidth(kModalWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new ProjectDialogView(std::move(dialog), this, std::move(picker_ops));
  layout->addWidget(view_);
}

// Escape and the window's close button reach this override. It reports Cancel through the form
// instead of calling QDialog::reject, so the window stays open until whoever handles that event
// closes it.
void ProjectDialogModal::reject() { view_->model().cancel(); }

void ProjectDialogModal::keyPressEvent(QKeyEvent* event) {
  // The confirm key never closes the modal; the dialog's own buttons end it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepting the key stops it here; QDialog's own handler would look for a default button to
    // press. Other keys, Escape among them, go on to QDialog.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace mirvane::desktop
