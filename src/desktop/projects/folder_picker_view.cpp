/*
 * Draws the picker's state and passes the user's input back to it. The constructor builds the
 * lasting parts: the path row, the scrolled list and the containers for the notice and the footer.
 * Input calls the picker's methods, and its `changed` signal leads to redraw(), which refills
 * those containers from the model. What must survive a redraw therefore lives in the model, apart
 * from the focus of the name field, which redraw() carries over itself.
 */
#include "desktop/projects/folder_picker_view.h"

#include "desktop/kit/kit_icons.h"

#include "core/model/i18n/i18n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString translated(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// Takes the child widgets out of `w`, which must have a layout. They are hidden at once but
// deleted later, because a redraw can start inside the click of a button being removed, and
// deleting that one in place would destroy it during its own signal. Until the event loop deletes
// them they are still children of `w` and can be found by name.
void clear(QWidget* w) {
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child)) {
      cw->hide();
      w->layout()->removeWidget(cw);
      cw->deleteLater();
    }
}

// A wrapped text line for the list box; a null `colour` gives the palette's muted placeholder
// colour.
QLabel* padded(const QString& text, QWidget* parent, const char* colour) {
  auto* l = new QLabel(text, parent);
  l->setContentsMargins(8, 8, 8, 8);
  l->setWordWrap(true);
  if (colour) l->setStyleSheet(QString("color:%1;").arg(colour));
  else l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

}  // namespace

// Keeps only a reference to the picker, so the picker must outlive the view.
FolderPickerView::FolderPickerView(FolderPicker& picker, QWidget* parent) : QWidget(parent), picker_(picker) {
  setObjectName("source-folder-picker");
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* header = new QWidget(this);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(4);
  auto* up = new QToolButton(header);
  up->setObjectName("source-folder-up");
  up->setText(QStringLiteral("↑"));
  // The button is also the connection's context, so the connection ends with it.
  QObject::connect(up, &QToolButton::clicked, up, [this] { picker_.go_up(); });
  hl->addWidget(up);
  path_ = new QLineEdit(header);
  path_->setObjectName("source-folder-path");
  path_->setPlaceholderText(QStringLiteral("/path/to/folder"));
  // textEdited fires for the user's edits but not for setText(), so a path written by redraw() is
  // not sent back to the picker.
  QObject::connect(path_, &QLineEdit::textEdited, path_,
                   [this](const QString& t) { picker_.set_path_input(t.toStdString()); });
  QObject::connect(path_, &QLineEdit::returnPressed, path_,
                   [this] { picker_.submit_path(path_->text().toStdString()); });
  hl->addWidget(path_, 1);
  layout->addWidget(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFixedHeight(300);
  // The list follows the width of the scroll area, and with no horizontal bar a long name has to
  // be cut to fit.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
  list_ = new QWidget();
  list_->setObjectName("source-folder-list");
  auto* ll = new QVBoxLayout(list_);
  ll->setContentsMargins(4, 4, 4, 4);
  ll->setSpacing(0);
  ll->setAlignment(Qt::AlignTop);
  scroll->setWidget(list_);
  layout->addWidget(scroll);

  notice_row_ = new QWidget(this);
  new QVBoxLayout(notice_row_);
  notice_row_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(notice_row_);
  footer_ = new QWidget(this);
  auto* fl = new QHBoxLayout(footer_);
  fl->setContentsMargins(0, 0, 0, 0);
  fl->setSpacing(8);
  layout->addWidget(footer_);

  connection_ = picker_.changed.connect([this] { redraw(); });
  // The picker starts its home lookup in its own constructor, so it may have changed before this
  // view was connected; the first drawing cannot wait for a signal.
  redraw();
}

// The picker can outlive the view, and its signal would otherwise call into a destroyed one.
FolderPickerView::~FolderPickerView() { picker_.changed.disconnect(connection_); }

// Rebuilds the changing parts from the model, keeping no rows or buttons from the drawing before.
void FolderPickerView::redraw() {
  // Written only when different: setText() moves the cursor to the end and drops the selection,
  // which would disturb someone typing in the middle of a path.
  if (path_->text().toStdString() != picker_.path_input()) path_->setText(QString::fromStdString(picker_.path_input()));
  findChild<QToolButton*>("source-folder-up")->setEnabled(picker_.can_go_up());

  clear(list_);
  switch (picker_.listing()) {
    case FolderListing::Loading: list_->layout()->addWidget(padded(translated("Loading…"), list_, nullptr)); break;
    case FolderListing::Failed:
      list_->layout()->addWidget(padded(QString::fromStdString(picker_.failure()), list_, "#d0423a"));
      break;
    case FolderListing::Entries:
      if (picker_.entries().empty()) list_->layout()->addWidget(padded(translated("No folders here"), list_, nullptr));
      for (size_t i = 0; i < picker_.entries().size(); ++i) {
        // The folder icon in the muted colour; a long name is cut with an
        // ellipsis and shows whole as the tool tip.
        const QString name = QString::fromStdString(picker_.entries()[i]);
        auto* row = new QPushButton(list_);
        row->setIcon(QIcon(kit_icon_pixmap(renders_, "folder", palette().color(QPalette::PlaceholderText), 16,
                                           devicePixelRatioF())));
        // A list not laid out yet may report a very small width, so at least 300 is assumed: a
        // width of 100 leaves 300 - 56 = 244 pixels for the name, a width of 450 leaves 394.
        const int room = std::max(list_->width(), 300) - 56;
        row->setText(row->fontMetrics().elidedText(name, Qt::ElideRight, room));
        row->setToolTip(name);
        row->setAccessibleName(name);
        row->setObjectName(QString("source-folder-%1").arg(i));
        row->setFlat(true);
        row->setStyleSheet("text-align:left;");
        // The row passes its index, as its text may be cut. The index counts in the entries drawn
        // here.
        QObject::connect(row, &QPushButton::clicked, row, [this, i] { picker_.open_entry(i); });
        list_->layout()->addWidget(row);
      }
      break;
  }

  clear(notice_row_);
  if (picker_.notice()) {
    auto* n = new QLabel(QString::fromStdString(*picker_.notice()), notice_row_);
    n->setObjectName("source-folder-notice");
    n->setStyleSheet("color:#d0423a;");
    notice_row_->layout()->addWidget(n);
  }

  // Read before the footer is cleared, since hiding the field takes its focus away. `name_` turns
  // null by itself once the old field is deleted.
  const bool had_focus = name_ && name_->hasFocus();
  clear(footer_);
  auto* fl = static_cast<QHBoxLayout*>(footer_->layout());
  // The model can still be making a folder while another listing loads or has failed; the name
  // field then gives way to the disabled New folder button.
  if (picker_.making_folder() && picker_.can_make()) {
    // Each redraw makes a new field, filled from the model, which has followed the typing through
    // textEdited.
    name_ = new QLineEdit(QString::fromStdString(picker_.name_input()), footer_);
    name_->setObjectName("source-folder-name");
    name_->setPlaceholderText(translated("Folder name"));
    name_->setFixedWidth(170);
    QObject::connect(name_, &QLineEdit::textEdited, name_,
                     [this](const QString& t) { picker_.set_name_input(t.toStdString()); });
    QObject::connect(name_, &QLineEdit::returnPressed, name_, [this] { picker_.make_folder(); });
    auto* make = new QToolButton(footer_);
    make->setObjectName("source-folder-make");
    make->setText(QStringLiteral("✓"));
    QObject::connect(make, &QToolButton::clicked, make, [this] { picker_.make_folder(); });
    auto* cancel = new QToolButton(footer_);
    cancel->setObjectName("source-folder-make-cancel");
    cancel->setText(QStringLiteral("✕"));
    QObject::connect(cancel, &QToolButton::clicked, cancel, [this] { picker_.cancel_new_folder(); });
    fl->addWidget(name_);
    fl->addWidget(make);
    fl->addWidget(cancel);
    // Opening the name field moves the focus there; a redraw while it is
    // open keeps the focus where the user put it.
    if (had_focus || !showed_name_) name_->setFocus();
    showed_name_ = true;
  } else {
    // The next name field then counts as newly opened and takes the focus.
    showed_name_ = false;
    auto* add = new QPushButton(translated("New folder"), footer_);
    add->setObjectName("source-folder-new");
    add->setEnabled(picker_.can_make());
    QObject::connect(add, &QPushButton::clicked, add, [this] { picker_.open_new_folder(); });
    fl->addWidget(add);
  }
  fl->addStretch(1);
  auto* cancel = new QPushButton(translated("Cancel"), footer_);
  cancel->setObjectName("source-folder-cancel");
  QObject::connect(cancel, &QPushButton::clicked, cancel, [this] { picker_.cancel(); });
  auto* use = new QPushButton(translated("Use this folder"), footer_);
  use->setObjectName("source-folder-use");
  use->setDefault(true);
  use->setEnabled(picker_.can_use());
  QObject::connect(use, &QPushButton::clicked, use, [this] { picker_.use(); });
  fl->addWidget(cancel);
  fl->addWidget(use);
}

}  // namespace mirvane::desktop
