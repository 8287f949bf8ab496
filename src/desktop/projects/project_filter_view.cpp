#include "desktop/projects/project_filter_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/menu_row_button.h"

#include <QAction>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace mirvane::desktop {

namespace {

QString tr_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

QPushButton* row_button(QWidget* parent, const std::string& id, const QString& label, bool selected,
                        std::function<void()> click) {
  auto* b = new MenuRowButton(label, selected, parent);
  b->setObjectName(QString::fromStdString(id));
  // The check follows the model, which the owner changes.
  QObject::connect(b, &QPushButton::clicked, b, [b, selected, click = std::move(click)] {
    b->setChecked(selected);
    click();
  });
  return b;
}

QLabel* muted_label(QWidget* parent, const char* id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(id);
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setContentsMargins(8, 4, 8, 4);
  return label;
}

}  // namespace

ProjectFilterView::ProjectFilterView(ProjectFilter& filter, QWidget* parent) : QWidget(parent), filter_(filter) {
  setObjectName("project-filter");
  setFixedWidth(240);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 8);
  root->setSpacing(8);
  query_ = new QLineEdit(this);
  query_->setObjectName("project-filter-query");
  query_->setFrame(false);
  query_->setPlaceholderText(tr_text("Search projects\u2026"));
  query_->setText(QString::fromStdString(filter_.query()));
  query_->addAction(icon("search"), QLineEdit::LeadingPosition)->setObjectName("project-filter-search-icon");
  root->addWidget(query_);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  rows_ = new QVBoxLayout(body);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  scroll->setWidget(body);
  root->addWidget(scroll);
  connect(query_, &QLineEdit::textEdited, this, [this](const QString& t) { filter_.set_query(t.toStdString()); });
  connect(query_, &QLineEdit::returnPressed, this, [this] { filter_.enter(); });
  connection_ = filter_.changed.connect([this] { redraw(); });
  redraw();
}

QIcon ProjectFilterView::icon(const char* name) {
  return QIcon(kit_icon_pixmap(renders_, name, palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
}

ProjectFilterView::~ProjectFilterView() { filter_.changed.disconnect(connection_); }

void ProjectFilterView::redraw() {
  if (query_->text().toStdString() != filter_.query()) query_->setText(QString::fromStdString(filter_.query()));
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  QWidget* parent = rows_->parentWidget();
  list_ = new QWidget(parent);
  list_->setObjectName("project-filter-list");
  auto* list = new QVBoxLayout(list_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  if (filter_.all_projects_shown()) {
    QPushButton* all = row_button(list_, "all-projects", tr_text("All projects"), filter_.is_selected(std::nullopt),
                                  [this] { filter_.choose(std::nullopt); });
    all->setIcon(icon("folder"));
    list->addWidget(all);
  }
  const auto matches = filter_.matching_projects();
  if (matches.empty()) list->addWidget(muted_label(list_, "project-filter-empty", tr_text("No matching projects")));
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const std::filesystem::path folder = matches[i];
    list->addWidget(row_button(list_, "project-filter:" + std::to_string(i),
                               QString::fromStdString(filter_.display_name(folder)), filter_.is_selected(folder),
                               [this, folder] { filter_.choose(folder); }));
  }
  rows_->addWidget(list_);
  rows_->addWidget(muted_label(parent, "project-filter-layout-heading", tr_text("Display mode")));
  const char* layouts[] = {"Grouped by project", "In one list, by time"};
  for (int flat = 0; flat < 2; ++flat)
    rows_->addWidget(row_button(parent, "project-layout:" + std::to_string(flat), tr_text(layouts[flat]),
                                filter_.flat() == (flat == 1), [this, flat] { filter_.choose_layout(flat == 1); }));
  if (filter_.sort_section_shown()) {
    rows_->addWidget(muted_label(parent, "project-filter-sort-heading", tr_text("Sort projects")));
    for (core::ProjectSort sort : {core::ProjectSort::Added, core::ProjectSort::Name, core::ProjectSort::Recent})
      rows_->addWidget(row_button(parent, project_sort_element_id(sort), tr_text(project_sort_label(sort)),
                                  filter_.sort() == sort, [this, sort] { filter_.choose_sort(sort); }));
  }
  rows_->addStretch(1);
}

}  // namespace mirvane::desktop
