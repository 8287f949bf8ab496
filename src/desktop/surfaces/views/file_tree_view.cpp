/*
 * Shows a FileTree as a header, a list of painted rows and an optional notice below. The tree owns
 * the state: its changed signal runs update_all, which rereads header, rows and notice, and clicks
 * go back to it through activate_row. When there are no rows, a stacked widget swaps the list for
 * a message. The view keeps its own copy of the theme, refreshed on palette changes, and rows are
 * painted from it. Dragging a row starts a drag that carries the file's details and a small
 * painted chip.
 */
#include "desktop/surfaces/views/file_tree_view.h"

#include "base/visible_text.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/style/window_style.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"

#include <QDrag>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Changes without a case of their own use the warning colour.
ThemeSlot change_slot(core::GitChange c) {
  switch (c) {
    case core::GitChange::Added:
    case core::GitChange::Untracked: return ThemeSlot::Success;
    case core::GitChange::Deleted:
    case core::GitChange::Conflicted: return ThemeSlot::Danger;
    default: return ThemeSlot::Warning;
  }
}

}  // namespace

FileTreeView::FileTreeView(FileTree& tree, KitContext& kit, const BuiltTheme& theme, QWidget* parent)
    : QWidget(parent), tree_(tree), kit_(kit), theme_(theme) {
  setObjectName("file-tree-view");
  const int rem = theme.font_size;
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  header_ = new QLabel(this);
  header_->setObjectName("file-tree-header");
  header_->setTextFormat(Qt::PlainText);
  header_->setFixedHeight(32);
  header_->setContentsMargins(rem * 3 / 4, 0, rem * 3 / 4, 0);
  QFont bold = header_->font();
  bold.setWeight(QFont::DemiBold);
  bold.setPixelSize(rem);
  header_->setFont(bold);
  // Takes the width the panel gives; the text is cut to it.
  header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  root->addWidget(header_);
  body_ = new QStackedWidget(this);
  empty_ = surface_notice("", theme, body_);
  // update_all picks pages by number, so the message must be added first (0) and the rows second
  // (1).
  body_->addWidget(empty_);
  rows_ = new UniformRows(
      [this](QPainter& p, std::size_t row, const QRect& rect, bool hovered) { paint_row(p, row, rect, hovered); },
      body_);
  rows_->setObjectName("file-tree");
  rows_->set_row_height(24);
  rows_->set_bottom_padding(rem);
  body_->addWidget(rows_);
  root->addWidget(body_, 1);
  notice_ = new QLabel(this);
  notice_->setObjectName("file-tree-notice");
  notice_->setWordWrap(true);
  notice_->setContentsMargins(rem * 3 / 4, rem / 2, rem * 3 / 4, rem / 2);
  notice_->setVisible(false);
  root->addWidget(notice_);
  // Tooltip events go to the viewport under the cursor, not to this widget, so they have to be
  // caught there.
  rows_->viewport()->installEventFilter(this);
  // Needs header_, notice_ and empty_ to exist, so it comes after all three are created.
  apply_colours();

  connect(rows_, &UniformRows::row_clicked, this, [this](std::size_t row, Qt::MouseButton b) {
    if (b == Qt::LeftButton) tree_.activate_row(row);
  });
  connect(rows_, &UniformRows::row_dragged, this, [this](std::size_t row) { start_drag(row); });
  // The ids are kept because these callbacks capture this; the destructor disconnects them so that
  // the tree cannot call into a destroyed view. The tree is held by reference and has to outlive
  // the view.
  changed_id_ = tree_.changed.connect([this] { update_all(); });
  scroll_id_ = tree_.scroll_to_row.connect([this](std::size_t row) { rows_->scroll_to_row(row, true); });
  // The tree may already have content, and its signal reports only later changes.
  update_all();
}

FileTreeView::~FileTreeView() {
  tree_.changed.disconnect(changed_id_);
  tree_.scroll_to_row.disconnect(scroll_id_);
}

QString FileTreeView::empty_text() const { return empty_->text(); }
QString FileTreeView::header_text() const { return header_full_; }
QString FileTreeView::header_shown() const { return header_->text(); }
// isVisible is also false while a parent is hidden, so the text reads as empty until the view
// itself is on screen.
QString FileTreeView::notice_text() const { return notice_->isVisible() ? notice_->text() : QString(); }

QString FileTreeView::shown_name(std::size_t row) const {
  const auto& rows = tree_.rows();
  return row < rows.size() ? qstr(base::visible_text(rows[row].entry.name)) : QString();
}

// Only entries that lead out of the project have a tooltip; other rows and indices past the end
// give an empty string.
QString FileTreeView::row_tool_tip(std::size_t row) const {
  const auto& rows = tree_.rows();
  if (row >= rows.size() || !rows[row].entry.leads_outside) return {};
  return qstr(outside_link_tooltip());
}

bool FileTreeView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == rows_->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const auto row = rows_->row_at(help->pos().y());
    const QString tip = row ? row_tool_tip(*row) : QString();
    // Moving onto a row without a tip, or below the last row, must take down a tip that is still
    // showing.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, rows_->viewport());
    // Tooltip events on the viewport stop here, whether or not there was a tip to show.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FileTreeView::update_all() {
  // The uncut text is kept apart from the label, because show_header may shorten what the label
  // holds.
  header_full_ = qstr(base::visible_text(tree_.header_text()));
  show_header();
  rows_->set_row_count(tree_.rows().size());
  if (tree_.rows().empty()) {
    set_surface_notice_text(empty_, tree_.empty_text());
    body_->setCurrentIndex(0);
  } else {
    body_->setCurrentIndex(1);
  }
  const auto& notice = tree_.notice();
  notice_->setText(notice ? qstr(*notice) : QString());
  notice_->setVisible(notice.has_value());
  rows_->viewport()->update();
}

void FileTreeView::paint_row(QPainter& p, std::size_t index, const QRect& rect, bool hovered) {
  const auto& rows = tree_.rows();
  // Row contents are read from the tree at paint time, so the index is checked against its current
  // list.
  if (index >= rows.size()) return;
  const auto& row = rows[index];
  const int rem = theme_.font_size;
  // Sizes follow the theme's font size in whole pixels: 14 gives an icon of 16 and a gap (rem / 4)
  // of 3.
  const int icon = rem * 8 / 7;
  // Selection wins over hover, so a selected row does not change under the cursor.
  if (tree_.is_selected(row.entry.path))
    p.fillRect(rect, theme_color(theme_, ThemeSlot::Fill10));
  else if (hovered)
    p.fillRect(rect, theme_color(theme_, ThemeSlot::Tint5));
  // Each level indents by 12 pixels after a margin of 8, so depth 2 starts at 32.
  int x = rect.x() + 12 * static_cast<int>(row.depth) + 8;
  const int y = rect.y() + (rect.height() - icon) / 2;
  const QColor muted = theme_color(theme_, ThemeSlot::MutedText);
  const bool outside = row.entry.leads_outside;
  // A folder that leads outside is never drawn as open and gets no chevron.
  const bool open = row.entry.is_dir && !outside && tree_.is_expanded(row.entry.path);
  if (row.entry.is_dir && !outside)
    p.drawPixmap(x, y, surface_icon(kit_, open ? "chevron-down" : "chevron-right", muted, icon).pixmap(icon));
  // Advances even when no chevron was drawn, which keeps icons and names of one depth aligned.
  x += icon + rem / 4;
  QColor kind_colour = muted;
  if (!row.entry.is_dir) kind_colour.setAlphaF(kind_colour.alphaF() * 0.8f);
  const char* kind = outside ? "external-link" : row.entry.is_dir ? (open ? "folder-open" : "folder") : "file";
  p.drawPixmap(x, y, surface_icon(kit_, kind, kind_colour, icon).pixmap(icon));
  x += icon + rem / 4;
  const auto status = tree_.row_status(index);
  QColor colour = status ? theme_color(theme_, change_slot(*status)) : theme_color(theme_, ThemeSlot::Text);
  // Being outside overrides the git colour for the name and for the status letter, which uses the
  // same colour.
  if (outside) colour = muted;
  QRect name_rect(x, rect.y(), rect.right() - x - rem / 2, rect.height());
  if (outside) {
    // The mark at the row's end: this entry leads out of the project.
    const QColor warning = theme_color(theme_, ThemeSlot::Warning);
    // Space is taken from the right end of the name step by step: first the warning mark, then the
    // status letter to its left. At a font size of 14 the mark takes 16 + 3 = 19 pixels.
    name_rect.setRight(name_rect.right() - icon - rem / 4);
    p.drawPixmap(name_rect.right() + rem / 4, y, surface_icon(kit_, "triangle-alert", warning, icon).pixmap(icon));
  }
  QString letter;
  // Folders show their status by colour alone; the letter is for entries that are not folders.
  if (status && !row.entry.is_dir) {
    letter = qstr(git_change_letter(*status));
    const int w = p.fontMetrics().horizontalAdvance(letter) + rem / 2;
    name_rect.setRight(name_rect.right() - w);
    p.setPen(colour);
    p.drawText(QRect(name_rect.right() + rem / 4, rect.y(), w, rect.height()), Qt::AlignVCenter, letter);
  }
  p.setPen(colour);
  // The name is cut last, once the mark and letter have taken their share of the width.
  const QString name = p.fontMetrics().elidedText(shown_name(index), Qt::ElideRight, name_rect.width());
  p.drawText(name_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
}

void FileTreeView::start_drag(std::size_t index) {
  const auto dragged = tree_.dragged_file(index);
  // The tree decides which rows can be dragged; for the others nothing happens.
  if (!dragged) return;
  auto* mime = new QMimeData();
  mime->setData(kDraggedFileMime, dragged_file_body({dragged->path, dragged->device, dragged->name}));
  // The plain name goes along as text for drop targets that do not know the custom type.
  mime->setText(qstr(dragged->name));
  // Must live on the heap: Qt deletes the drag object itself once the drag is over, and the drag
  // owns the mime data.
  auto* drag = new QDrag(this);
  drag->setObjectName("file-tree-drag");
  drag->setMimeData(mime);
  const QPixmap chip = dragged_file_chip(*dragged, theme_, font(), devicePixelRatioF());
  drag->setPixmap(chip);
  // The negative x puts the chip to the right of the cursor, 7 pixels at a font size of 14, and y
  // centres it. The height is converted to logical pixels because the pixmap is scaled for the
  // screen.
  drag->setHotSpot(QPoint(-theme_.font_size / 2, chip.deviceIndependentSize().toSize().height() / 2));
  drag->exec(Qt::CopyAction);
}

void FileTreeView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // A new theme reaches the window's widgets as a palette change; the rows
  // paint from the copy kept here.
  const BuiltTheme* shown = theme_of(this);
  if (!shown || *shown == theme_) return;
  // Stored before apply_colours, which reads its colours from theme_.
  theme_ = *shown;
  apply_colours();
  rows_->viewport()->update();
}

void FileTreeView::apply_colours() {
  // Starts from the label's current palette so that only the text colour changes.
  QPalette pal = header_->palette();
  pal.setColor(QPalette::WindowText, theme_color(theme_, ThemeSlot::MutedText));
  header_->setPalette(pal);
  QPalette warn = notice_->palette();
  warn.setColor(QPalette::WindowText, theme_color(theme_, ThemeSlot::Warning));
  notice_->setPalette(warn);
  set_surface_notice_theme(empty_, theme_);
}

void FileTreeView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The cut depends on the width, so it is redone at every resize.
  show_header();
}

void FileTreeView::show_header() {
  // One line, cut with "…" when the panel is too narrow for it.
  const QMargins m = header_->contentsMargins();
  // Clamped at 0 for a header narrower than its margins. At a font size of 14 the margins are 10
  // each, so a width of 200 leaves 180. Cutting always starts from header_full_, which lets the
  // text grow back when the panel widens.
  const int room = std::max(0, header_->width() - m.left() - m.right());
  header_->setText(header_->fontMetrics().elidedText(header_full_, Qt::ElideRight, room));
}

// Paints the file name in a rounded, bordered box to follow the cursor, with a transparent
// surround.
QPixmap dragged_file_chip(const DraggedFile& file, const BuiltTheme& theme, const QFont& font, qreal dpr) {
  const int rem = theme.font_size;
  QFont f = font;
  f.setPixelSize(rem);
  const QFontMetrics fm(f);
  const QString name = qstr(base::visible_text(file.name));
  const int pad_x = rem / 2, pad_y = rem / 4;
  // The extra 2 is a one-pixel border on both sides. At a font size of 14 a name measuring 80 by
  // 17 gives 80 + 14 + 2 = 96 by 17 + 6 + 2 = 25.
  const QSize size(fm.horizontalAdvance(name) + 2 * pad_x + 2, fm.height() + 2 * pad_y + 2);
  // Allocated in device pixels, so 96 by 25 becomes 192 by 50 at a ratio of 2. Setting the ratio
  // before painting lets the code below keep using logical coordinates.
  QPixmap chip(size * dpr);
  chip.setDevicePixelRatio(dpr);
  // A new pixmap has undefined contents, which would show at the rounded corners.
  chip.fill(Qt::transparent);
  QPainter p(&chip);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal radius = rem * 0.375;
  p.setPen(QPen(theme_color(theme, ThemeSlot::Border), 1));
  p.setBrush(theme_color(theme, ThemeSlot::RaisedBackground));
  // The half-pixel inset centres the one-pixel pen on whole pixels, giving a crisp edge that is
  // not clipped.
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
  p.setFont(f);
  p.setPen(theme_color(theme, ThemeSlot::Text));
  p.drawText(QRect(1 + pad_x, 1 + pad_y, size.width() - 2 - 2 * pad_x, fm.height()),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
  return chip;
}

}  // namespace mirvane::desktop
