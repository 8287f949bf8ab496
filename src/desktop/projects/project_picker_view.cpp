/*
 * Draws a picker model as a search field above a scrolling column of rows. Typing, Enter and
 * clicks go to the model, and its changed signal leads back to redraw(), which rebuilds the column
 * from rows(). The model is held by reference and the destructor disconnects from it, so it must
 * outlive the view.
 */
#include "desktop/projects/project_picker_view.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/menu_row_button.h"

#include <QAction>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirvane::desktop {

ProjectPickerView::ProjectPickerView(ProjectPicker& picker, QWidget* parent) : QWidget(parent), picker_(picker) {
  setObjectName("project-picker");
  setFixedWidth(260);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 8);
  root->setSpacing(8);
  query_ = new QLineEdit(this);
  query_->setObjectName("project-picker-query");
  query_->setFrame(false);
  // The model may already hold a query from before this view; setText does not emit textEdited, so
  // filling it in is not reported back as an edit.
  query_->setText(QString::fromStdString(picker_.query()));
  query_->addAction(icon("search"), QLineEdit::LeadingPosition)->setObjectName("project-picker-search-icon");
  root->addWidget(query_);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  root->addWidget(line);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The list widget follows the viewport's width and its own layout's height as rows come and go.
  scroll->setWidgetResizable(true);
  scroll->setMaximumHeight(360);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll);
  list_->setObjectName("project-picker-list");
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  scroll->setWidget(list_);
  root->addWidget(scroll);
  connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) { picker_.set_query(text.toStdString()); });
  connect(query_, &QLineEdit::returnPressed, this, [this] { picker_.enter(); });
  connection_ = picker_.changed.connect([this] { redraw(); });
  redraw();
}

const char* ProjectPickerView::row_icon(const std::string& id) {
  // Fixed ids are compared whole; rfind with position 0 tests for a prefix, so "project-pick:12"
  // gets the folder whatever its number.
  if (id == "new-project") return "folder-plus";
  if (id.rfind("project-pick:", 0) == 0) return "folder";
  if (id == "no-project") return "message-circle";
  if (id == "new-bot") return "plus";
  if (id.rfind("bot-pick:", 0) == 0) return "bot";
  return nullptr;
}

QIcon ProjectPickerView::icon(const char* name) {
  return QIcon(kit_icon_pixmap(renders_, name, palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
}

ProjectPickerView::~ProjectPickerView() { picker_.changed.disconnect(connection_); }

void ProjectPickerView::redraw() {
  query_->setPlaceholderText(QString::fromStdString(picker_.placeholder()));
  // takeAt hands over the item, which is deleted here, and returns null once the layout is empty.
  // The widgets go by deleteLater because a redraw can start inside a row's own click, when the
  // owner answers the event with set_items; deleting that button at once would destroy it while it
  // is still emitting.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  for (const PickerRow& row : picker_.rows()) {
    switch (row.kind) {
      case PickerRow::Kind::Separator: {
        auto* line = new QFrame(list_);
        line->setFrameShape(QFrame::HLine);
        rows_->addWidget(line);
        break;
      }
      case PickerRow::Kind::Heading:
      case PickerRow::Kind::Empty: {
        auto* label = new QLabel(list_);
        // Without this QLabel guesses the format, and text that looks like markup would be
        // rendered as such.
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromStdString(row.label));
        label->setObjectName(row.kind == PickerRow::Kind::Heading ? "project-picker-heading" : "project-picker-empty");
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(8, 2, 8, 2);
        if (row.kind == PickerRow::Kind::Heading) {
          QFont f = label->font();
          f.setPixelSize(11);
          f.setWeight(QFont::Medium);
          label->setFont(f);
        }
        rows_->addWidget(label);
        break;
      }
      default: {
        auto* button = new MenuRowButton(QString::fromStdString(row.label), row.selected, list_);
        button->setObjectName(QString::fromStdString(row.id));
        if (const char* name = row_icon(row.id)) button->setIcon(icon(name));
        // The check shows the selection, which only the owner changes.
        connect(button, &QPushButton::clicked, this, [this, button, row] {
          button->setChecked(row.selected);
          // The lambda holds its own copy of the row, as the vector from rows() is gone by the
          // time of a click.
          picker_.click(row);
        });
        rows_->addWidget(button);
      }
    }
  }
  // The stretch takes the spare height, so a few rows stay together at the top. The next redraw
  // removes it with the rest, as an item without a widget.
  rows_->addStretch(1);
}

}  // namespace mirvane::desktop
