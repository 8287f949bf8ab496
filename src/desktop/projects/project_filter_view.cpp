/*
 * Draws the filter model as a narrow column: a search field, a scrolling project list, then the
 * display mode and the sort order. The constructor builds the fixed frame once; redraw() throws
 * away the rows and sections and builds them anew whenever the model signals `changed`. Input goes
 * the other way: typing, Enter and clicks call the model, whose signal brings the redraw. The
 * model must outlive the view, whose destructor disconnects from it.
 */
#include "desktop/projects/project_filter_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/menu_row_button.h"
#include "desktop/projects/project_avatar_view.h"

#include <QAction>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace mirvane::desktop {

namespace {

QString tr_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// Builds one choice row; `selected` is fixed for the row's life, as a changed model brings new
// rows.
MenuRowButton* row_button(QWidget* parent, const std::string& id, const QString& label, bool selected,
                          std::function<void()> click) {
  auto* b = new MenuRowButton(label, selected, parent);
  b->setObjectName(QString::fromStdString(id));
  // The check follows the model, which the owner changes.
  QObject::connect(b, &QPushButton::clicked, b, [b, selected, click = std::move(click)] {
    // A checkable button has already flipped itself when `clicked` arrives, so the drawn state is
    // put back first.
    b->setChecked(selected);
    // Last, because the call may rebuild the rows, this one included. The old button is then only
    // hidden, and deleteLater() keeps it and this running closure alive until the event loop
    // turns.
    click();
  });
  return b;
}

QLabel* muted_label(QWidget* parent, const char* id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(id);
  // Keeps QLabel from guessing that a text is rich text and reading markup in it.
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setContentsMargins(8, 4, 8, 4);
  return label;
}

// A 1 px line in the border colour across the panel.
QFrame* rule(QWidget* parent, const char* id) {
  auto* line = new QFrame(parent);
  line->setObjectName(id);
  line->setFixedHeight(1);
  // A child widget does not fill its own background by default. With this on, it paints the
  // palette's Window colour, which is replaced below by the border's.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Mid));
  line->setPalette(p);
  return line;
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
  root->addWidget(rule(this, "project-filter-query-line"));
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Lets the body follow the scroll area's width, so the rows fill it and no sideways scrolling is
  // needed.
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll_);
  rows_ = new QVBoxLayout(body);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(2);
  scroll_->setWidget(body);
  root->addWidget(scroll_);
  // Outside the scroll area, so the display mode and sort rows stay in view however long the
  // project list is.
  sections_ = new QVBoxLayout;
  sections_->setContentsMargins(0, 0, 0, 0);
  sections_->setSpacing(2);
  root->addLayout(sections_);
  root->addStretch(1);
  // textEdited fires for the user's edits and not for setText(), so the text that redraw() puts
  // back does not return as a new query.
  connect(query_, &QLineEdit::textEdited, this, [this](const QString& t) { filter_.set_query(t.toStdString()); });
  connect(query_, &QLineEdit::returnPressed, this, [this] { filter_.enter(); });
  connection_ = filter_.changed.connect([this] { redraw(); });
  // The signal reports only later changes; the first drawing has to be asked for.
  redraw();
}

QIcon ProjectFilterView::icon(const char* name) {
  return QIcon(kit_icon_pixmap(renders_, name, palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF()));
}

ProjectFilterView::~ProjectFilterView() { filter_.changed.disconnect(connection_); }

void ProjectFilterView::redraw() {
  // Set only when it differs, because setText() moves the cursor to the end. While the user types
  // "we" the query is already "we" and the field is left alone; after set_state() the query is
  // empty and the field is cleared.
  if (query_->text().toStdString() != filter_.query()) query_->setText(QString::fromStdString(filter_.query()));
  for (QVBoxLayout* layout : {rows_, sections_})
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        // Gone from the panel now; deleted once the event loop turns.
        w->hide();
        w->deleteLater();
      }
      // takeAt() hands the item over to the caller, and deleting it does not delete its widget;
      // that is why the two are disposed of separately.
      delete item;
    }
  QWidget* parent = rows_->parentWidget();
  list_ = new QWidget(parent);
  list_->setObjectName("project-filter-list");
  auto* list = new QVBoxLayout(list_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  // Listed only without a search, so that during one the first row is the project that Enter
  // takes.
  if (filter_.all_projects_shown()) {
    QPushButton* all = row_button(list_, "all-projects", tr_text("All projects"), filter_.is_selected(std::nullopt),
                                  [this] { filter_.choose(std::nullopt); });
    all->setIcon(icon("folder"));
    list->addWidget(all);
  }
  const auto matches = filter_.matching_projects();
  // Also appears with an empty query when there are no projects at all, then below "All projects".
  if (matches.empty()) list->addWidget(muted_label(list_, "project-filter-empty", tr_text("No matching projects")));
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // A copy, since the click's closure outlives `matches`.
    const std::filesystem::path folder = matches[i];
    const std::string name = filter_.display_name(folder);
    // The number in the id is the place among the current matches, not in the full list, so a
    // folder's id can change with the search.
    MenuRowButton* row = row_button(list_, "project-filter:" + std::to_string(i), QString::fromStdString(name),
                                    filter_.is_selected(folder), [this, folder] { filter_.choose(folder); });
    row->setToolTip(QString::fromStdString(name));
    auto* avatar = new ProjectAvatarView(row);
    const core::ProjectIcon* shown = filter_.icon_for(folder);
    // The model's pointer holds only until its next set_state(), so the icon is passed on as a
    // value; a null pointer becomes no icon.
    avatar->set_project(shown ? std::optional<core::ProjectIcon>(*shown) : std::nullopt, folder, name);
    // The avatar lies on top of the button and would otherwise swallow clicks meant for the row.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centred by hand, as the row has no layout for it: a 20 px avatar in a 32 px row would sit 6
    // px from the top. The room set next keeps the label clear of it.
    avatar->move(MenuRowButton::kLeading, (row->height() - avatar->height()) / 2);
    row->set_leading_room(avatar->width());
    list->addWidget(row);
  }
  rows_->addWidget(list_);
  // The list's own height: its rows, up to 320 px, then it scrolls.
  scroll_->setFixedHeight(std::min(320, list_->sizeHint().height()));

  // The sections' layout is nested in the root layout, so this is the view itself.
  QWidget* panel = sections_->parentWidget();
  sections_->addWidget(rule(panel, "project-filter-layout-line"));
  sections_->addWidget(muted_label(panel, "project-filter-layout-heading", tr_text("Display mode")));
  const char* layouts[] = {"Grouped by project", "In one list, by time"};
  // The index serves as the label's place, the id's number and the mode: 0 is grouped, 1 is flat,
  // and the row equal to flat() is the checked one.
  for (int flat = 0; flat < 2; ++flat)
    sections_->addWidget(row_button(panel, "project-layout:" + std::to_string(flat), tr_text(layouts[flat]),
                                    filter_.flat() == (flat == 1), [this, flat] { filter_.choose_layout(flat == 1); }));
  // Only the grouped layout has this section; choosing the flat one signals `changed`, and the
  // redraw leaves it out.
  if (filter_.sort_section_shown()) {
    sections_->addWidget(rule(panel, "project-filter-sort-line"));
    sections_->addWidget(muted_label(panel, "project-filter-sort-heading", tr_text("Sort projects")));
    for (core::ProjectSort sort : {core::ProjectSort::Added, core::ProjectSort::Name, core::ProjectSort::Recent})
      sections_->addWidget(row_button(panel, project_sort_element_id(sort), tr_text(project_sort_label(sort)),
                                      filter_.sort() == sort, [this, sort] { filter_.choose_sort(sort); }));
  }
}

}  // namespace mirvane::desktop
