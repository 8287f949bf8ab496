#include "desktop/surfaces/views/git_panel_view.h"

#include "base/visible_text.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// A row that scrolls the diff to its file when clicked.
class FileRow : public QWidget {
 public:
  FileRow(std::function<void()> click, QWidget* parent) : QWidget(parent), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click_();
  }

 private:
  std::function<void()> click_;
};

QLabel* coloured(const QString& text, const QColor& c, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, c);
  l->setPalette(pal);
  return l;
}

ThemeSlot status_slot(DiffFileStatus s) {
  switch (s) {
    case DiffFileStatus::Added: return ThemeSlot::Success;
    case DiffFileStatus::Deleted: return ThemeSlot::Danger;
    default: return ThemeSlot::Warning;
  }
}

}  // namespace

GitPanelView::GitPanelView(GitPanel& panel, KitContext& kit, const BuiltTheme& theme, QWidget* parent)
    : QWidget(parent), panel_(panel), kit_(kit), theme_(theme) {
  setObjectName("git-panel");
  const int rem = theme.font_size;
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("git-panel-header");
  header->setFixedHeight(32);
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(rem * 3 / 4, 0, rem / 4, 0);
  title_ = coloured({}, theme_color(theme, ThemeSlot::MutedText), header);
  title_->setObjectName("git-title");
  QFont bold = title_->font();
  bold.setWeight(QFont::DemiBold);
  title_->setFont(bold);
  hl->addWidget(title_);
  hl->addStretch(1);
  mode_ = new QToolButton(header);
  mode_->setObjectName("diff-mode");
  mode_->setAutoRaise(true);
  mode_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refresh_ = new QToolButton(header);
  refresh_->setObjectName("diff-refresh");
  refresh_->setAutoRaise(true);
  refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refresh_->setText(tr_text("Refresh"));
  refresh_->setIcon(surface_icon(kit_, "refresh-cw", theme_color(theme, ThemeSlot::MutedText), rem));
  hl->addWidget(mode_);
  hl->addWidget(refresh_);
  root->addWidget(header);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  root->addWidget(line);

  body_ = new QStackedWidget(this);
  notice_ = surface_notice("", theme, body_);
  body_->addWidget(notice_);
  auto* changes = new QWidget(body_);
  auto* cl = new QVBoxLayout(changes);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  list_scroll_ = new QScrollArea(changes);
  list_scroll_->setFrameShape(QFrame::NoFrame);
  list_scroll_->setWidgetResizable(true);
  list_scroll_->setMaximumHeight(180);
  list_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  cl->addWidget(list_scroll_);
  diff_ = new DiffView(theme, changes);
  cl->addWidget(diff_, 1);
  body_->addWidget(changes);
  root->addWidget(body_, 1);

  connect(mode_, &QToolButton::clicked, this, [this] { panel_.toggle_layout(); });
  connect(refresh_, &QToolButton::clicked, this, [this] { panel_.refresh(); });
  changed_id_ = panel_.changed.connect([this] {
    update_header();
    update_body();
  });
  replaced_id_ = panel_.files_replaced.connect([this] {
    diff_->set_files(panel_.shared_files());
    rebuild_file_list();
  });
  layout_id_ = panel_.layout_changed.connect([this](bool on) { diff_->set_side_by_side(on); });
  diff_->set_side_by_side(panel_.side_by_side());
  diff_->set_files(panel_.shared_files());
  rebuild_file_list();
  update_header();
  update_body();
}

GitPanelView::~GitPanelView() {
  panel_.changed.disconnect(changed_id_);
  panel_.files_replaced.disconnect(replaced_id_);
  panel_.layout_changed.disconnect(layout_id_);
}

void GitPanelView::update_header() {
  title_->setText(qstr(panel_.title()));
  const bool sbs = panel_.side_by_side();
  mode_->setText(tr_text(sbs ? "Side by side" : "Unified"));
  mode_->setIcon(surface_icon(kit_, sbs ? "columns-2" : "rows-2",
                              theme_color(theme_, ThemeSlot::MutedText), theme_.font_size));
}

void GitPanelView::update_body() {
  if (panel_.body() == GitPanelBody::Changes) {
    body_->setCurrentIndex(1);
    return;
  }
  set_surface_notice_text(notice_, panel_.notice());
  body_->setCurrentIndex(0);
}

QWidget* GitPanelView::file_row(std::size_t index, const DiffFile& file) {
  const int rem = theme_.font_size;
  auto* row = new FileRow([this, path = file.path] { diff_->scroll_to_file(path); }, list_);
  row->setObjectName(indexed_id("git-file", index));
  row->setFixedHeight(22);
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(rem * 3 / 4, 0, rem * 3 / 4, 0);
  l->setSpacing(rem / 2);
  auto* letter = coloured(qstr(git_status_letter(file.status)),
                          theme_color(theme_, status_slot(file.status)), row);
  letter->setObjectName("git-file-status");
  letter->setFixedWidth(10);
  l->addWidget(letter);
  auto* name = new QLabel(qstr(base::visible_text(diff_file_name(file.path))), row);
  name->setObjectName("git-file-name");
  name->setTextFormat(Qt::PlainText);
  l->addWidget(name);
  auto* path = new ElidedText(qstr(base::visible_text(file.path)), row);
  path->setObjectName("git-file-path");
  l->addWidget(path, 1);
  auto* added = coloured("+" + QString::number(file.added), theme_color(theme_, ThemeSlot::Success), row);
  added->setObjectName("git-file-added");
  auto* deleted = coloured("-" + QString::number(file.deleted), theme_color(theme_, ThemeSlot::Danger), row);
  deleted->setObjectName("git-file-deleted");
  l->addWidget(added);
  l->addWidget(deleted);
  return row;
}

void GitPanelView::rebuild_file_list() {
  // The list holds a row per file; a long list scrolls inside its 180 px.
  list_ = new QWidget();
  list_->setObjectName("git-file-list");
  auto* l = new QVBoxLayout(list_);
  l->setContentsMargins(0, theme_.font_size / 4, 0, theme_.font_size / 4);
  l->setSpacing(0);
  const auto& files = panel_.files();
  for (std::size_t i = 0; i < files.size(); ++i) l->addWidget(file_row(i, files[i]));
  l->addStretch(1);
  list_scroll_->setWidget(list_);
}

}  // namespace mirvane::desktop
