/*
 * Paints a scrolling list of rows whose buttons are drawn, not widgets, and gives them mouse,
 * keyboard and accessibility behaviour. Callers supply a key per row; relayout lays out the rows
 * near the view through a callback, turns heights into tops_ and derives the scroll position from
 * an anchor row and offset. A Ref names a button by row and index and holds only while that row
 * has a layout, so handlers look it up anew. Layouts and row pictures are cached by key, so
 * changed content needs a new key or drop_layouts followed by relayout.
 */
#include "desktop/connectors/painted_rows.h"

#include "desktop/kit/flat_scroll_bar.h"
#include "desktop/kit/painted_button_accessible.h"
#include "desktop/kit/row_tops.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>

namespace mirvane::desktop {
namespace {

// Height assumed for a row never laid out.
constexpr int kEstimatedRowPx = 96;
// Relayout passes before the list stops chasing heights.
constexpr int kMaxPasses = 8;

// A painted button as an accessible push button, child of the list.
class RowButtonAccessible : public PaintedButtonAccessible {
 public:
  RowButtonAccessible(PaintedRows* rows, PaintedRows::Ref ref) : PaintedButtonAccessible(rows), ref_(ref) {}

  // A Ref is only a position, so this turns invalid while its row has no layout and valid again
  // once the row is laid out with enough buttons.
  bool isValid() const override { return rows() && rows()->button_at_ref(ref_) != nullptr; }
  QString text(QAccessible::Text t) const override {
    const PaintedButton* b = rows() ? rows()->button_at_ref(ref_) : nullptr;
    if (!b) return {};
    switch (t) {
      case QAccessible::Name: return b->label;
      case QAccessible::Description: return b->tooltip;
      // Help carries the element id, by which a client can tell apart two buttons with the same
      // label.
      case QAccessible::Help: return rows()->id_of(ref_);
      default: return {};
    }
  }
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = rows()->viewport_rect(ref_);
    // Accessibility works in screen coordinates. A row laid out beyond the view's edge gives a
    // rect outside the viewport.
    return QRect(rows()->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::State state() const override {
    QAccessible::State st;
    const PaintedButton* b = rows() ? rows()->button_at_ref(ref_) : nullptr;
    if (!b) {
      st.invalid = true;
      return st;
    }
    st.focusable = b->enabled;
    st.disabled = !b->enabled;
    // Focus is compared by id, so two laid-out buttons with the same id would both report it.
    // focused_button gives no id while the list itself lacks the focus.
    st.focused = rows()->hasFocus() && rows()->focused_button() == rows()->id_of(ref_);
    return st;
  }

 protected:
  void press() override { rows()->press(ref_); }

 private:
  PaintedRows* rows() const { return static_cast<PaintedRows*>(owner()); }

  PaintedRows::Ref ref_;
};

// The list: its children are the buttons of the rows near the view.
class PaintedRowsAccessible : public QAccessibleWidget {
 public:
  explicit PaintedRowsAccessible(PaintedRows* rows) : QAccessibleWidget(rows, QAccessible::List) {}

  int childCount() const override { return static_cast<int>(rows()->button_refs().size()); }
  QAccessibleInterface* child(int index) const override {
    // A child's index is its place in button_refs, which shifts as scrolling gives rows layouts or
    // takes them away; an index is good only until the next relayout.
    const std::vector<PaintedRows::Ref> refs = rows()->button_refs();
    if (index < 0 || index >= static_cast<int>(refs.size())) return nullptr;
    return rows()->accessible_button(refs[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<PaintedRows::Ref> refs = rows()->button_refs();
    // Comparing pointers works because accessible_button hands out one registered interface per
    // Ref until drop_accessible.
    for (size_t i = 0; i < refs.size(); ++i)
      if (rows()->accessible_button(refs[i]) == child) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (const PaintedRows::Ref& r : rows()->button_refs()) {
      QAccessibleInterface* c = rows()->accessible_button(r);
      if (c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    for (const PaintedRows::Ref& r : rows()->button_refs())
      if (QAccessibleInterface* c = rows()->accessible_button(r); c->state().focused) return c;
    return nullptr;
  }

 private:
  PaintedRows* rows() const { return static_cast<PaintedRows*>(widget()); }
};

QAccessibleInterface* painted_rows_accessible(const QString&, QObject* object) {
  if (auto* rows = qobject_cast<PaintedRows*>(object)) return new PaintedRowsAccessible(rows);
  // A null answer leaves the object to the other factories.
  return nullptr;
}

}  // namespace

PaintedRows::PaintedRows(Layout layout, ButtonId button_id, Activate activate, int overdraw_px, QWidget* parent)
    : QAbstractScrollArea(parent),
      layout_(std::move(layout)),
      button_id_(std::move(button_id)),
      activate_(std::move(activate)),
      overdraw_(overdraw_px) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the bar.
  setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  verticalScrollBar()->setSingleStep(24);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, and hovering would go unseen.
  viewport()->setMouseTracking(true);
  // The paint fills the background itself, around the rows' pictures.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // tops_ has one entry more than there are rows, the last being the content height. The lone 0
  // lets content_height read back() before the first rows arrive.
  tops_.push_back(0);
  // Installed once (again after an application is made anew: its end
  // removes the factories).
  QAccessible::installFactory(painted_rows_accessible);
  // An interface the scroll area's construction asked for is the scroll
  // area's: made again as the list's.
  if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(this);
      cached && !dynamic_cast<PaintedRowsAccessible*>(cached))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

// The registered interfaces point back to this list, so they have to go before it does.
PaintedRows::~PaintedRows() { drop_accessible(); }

QAccessibleInterface* PaintedRows::accessible_button(const Ref& ref) {
  auto it = accessible_.find({ref.row, ref.index});
  // Qt owns the interface once registered; the map keeps only its id and asks Qt for the object
  // again.
  if (it != accessible_.end()) return QAccessible::accessibleInterface(it->second);
  auto* made = new RowButtonAccessible(this, ref);
  const QAccessible::Id id = QAccessible::registerAccessibleInterface(made);
  accessible_.emplace(std::make_pair(ref.row, ref.index), id);
  return made;
}

// Needed whenever rows are replaced: the interfaces are kept by row and index, and the same pair
// may now mean another button.
void PaintedRows::drop_accessible() {
  for (const auto& [ref, id] : accessible_) QAccessible::deleteAccessibleInterface(id);
  accessible_.clear();
}

// Returns the cached layout when both key and width match, else calls layout_ and stores the
// result. The pointer is shared, so a layout thrown out of the cache lives on as long as a row or
// a caller still holds it.
std::shared_ptr<const PaintedRow> PaintedRows::layout_of(size_t row, int width) {
  auto it = layouts_.find(rows_[row].key);
  if (it != layouts_.end() && it->second->width == width) return it->second;
  auto made = std::make_shared<const PaintedRow>([&] {
    PaintedRow r = layout_(row, width);
    // Set here and not left to the callback, because the cache check above compares against
    // exactly this width.
    r.width = width;
    return r;
  }());
  if (layouts_.size() >= layout_limit_) {
    // Keeps the layouts of the rows shown; the others are laid out again.
    std::unordered_map<uint64_t, std::shared_ptr<const PaintedRow>> kept;
    for (const Row& r : rows_)
      if (r.layout) kept.emplace(r.key, r.layout);
    layouts_ = std::move(kept);
  }
  layouts_[rows_[row].key] = made;
  return made;
}

// Starts a new list at the top, without hover, press or focus. Use update_keys to keep the
// reader's place.
void PaintedRows::reset(const std::vector<uint64_t>& keys) {
  drop_accessible();
  rows_.assign(keys.size(), Row{});
  const int width = viewport()->width();
  for (size_t i = 0; i < keys.size(); ++i) {
    rows_[i].key = keys[i];
    auto it = layouts_.find(keys[i]);
    // A height known at this width makes the scroll range right from the start; other rows count
    // as 96 px until relayout reaches them.
    rows_[i].height = it != layouts_.end() && it->second->width == width ? it->second->height : kEstimatedRowPx;
  }
  anchor_row_ = 0;
  anchor_offset_ = 0;
  hovered_.reset();
  pressed_.reset();
  focused_.reset();
  recompute_tops(0);
  relayout();
}

// Swaps keys in place and keeps the scroll anchor. A row with an unchanged key keeps its layout; a
// changed one is laid out again when near the view.
void PaintedRows::update_keys(const std::vector<uint64_t>& keys) {
  drop_accessible();
  const size_t old = rows_.size();
  rows_.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i < old && rows_[i].key == keys[i]) continue;
    if (i >= old) rows_[i].height = kEstimatedRowPx;
    rows_[i].key = keys[i];
    rows_[i].layout.reset();  // the old height stands until laid out
  }
  // The anchor row is gone when the list got shorter, so the view moves to the last row.
  // anchored_scroll indexes tops_ with it and needs it in range.
  if (anchor_row_ >= rows_.size()) {
    anchor_row_ = rows_.empty() ? 0 : rows_.size() - 1;
    anchor_offset_ = 0;
  }
  // Rows with a changed key have just lost their layout, so a hover or press on them ends here.
  // The focus waits until after relayout, when the new buttons are known.
  if (!valid(hovered_)) hovered_.reset();
  if (!valid(pressed_)) pressed_.reset();
  recompute_tops(0);
  relayout();
  // The focus stays on the button at the same place of its row, or the
  // last one of the row when it has fewer.
  if (focused_ && focused_->row < rows_.size() && rows_[focused_->row].layout) {
    // With the focus on index 2 and only two buttons left, min(2, 1) moves it to index 1.
    const auto& buttons = rows_[focused_->row].layout->buttons;
    if (buttons.empty())
      focused_.reset();
    else
      focused_->index = std::min(focused_->index, buttons.size() - 1);
  } else {
    focused_.reset();
  }
  viewport()->update();
}

// Row heights stay, so the scroll position holds. The rows cannot be painted or clicked until a
// relayout gives them layouts again.
void PaintedRows::drop_layouts() {
  drop_accessible();
  layouts_.clear();
  drop_pictures();
  for (Row& r : rows_) r.layout.reset();
}

// The test behind every use of a kept Ref: the row exists, has a layout now, and has that many
// buttons. Rows far from the view fail it even though they are in the list.
bool PaintedRows::valid(const std::optional<Ref>& ref) const {
  return ref && ref->row < rows_.size() && rows_[ref->row].layout &&
         ref->index < rows_[ref->row].layout->buttons.size();
}

void PaintedRows::recompute_tops(size_t from) {
  recompute_row_tops(tops_, rows_.size(), from, [this](size_t i) { return rows_[i].height; });
}

int PaintedRows::content_height() const { return tops_.back(); }

size_t PaintedRows::row_at(int y) const { return row_at_top(tops_, rows_.size(), y); }

int PaintedRows::anchored_scroll() const {
  const int max = std::max(0, content_height() - viewport()->height());
  if (rows_.empty()) return 0;
  // Clamping covers a negative offset and content that got shorter. With the anchor's top at 480
  // and an offset of 20 the scroll is 500, but 460 when the content is 860 px high in a view of
  // 400.
  return std::clamp(tops_[anchor_row_] + anchor_offset_, 0, max);
}

// The inverse of anchored_scroll: remembers the row at the view's top edge and how far it is
// scrolled into it, so later height changes above it do not move what the reader sees.
void PaintedRows::set_anchor_from_scroll() {
  const int y = verticalScrollBar()->value();
  anchor_row_ = row_at(y);
  anchor_offset_ = rows_.empty() ? 0 : y - tops_[anchor_row_];
}

// Lays out the rows within overdraw_ of the view, corrects their heights and sets the scroll bar
// to match. Changing the bar can come back here through resizeEvent or scrollContentsBy, and
// in_layout_ turns those calls away.
void PaintedRows::relayout() {
  if (in_layout_) return;
  in_layout_ = true;
  const int width = viewport()->width();
  if (width != last_width_) {
    // Laid out for another width.
    for (Row& r : rows_) r.layout.reset();
    layouts_.clear();
    drop_pictures();
    last_width_ = width;
  }
  int scroll = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    // Taken anew on each pass, as rows above the anchor may have changed height. If row 3 grows
    // from 96 to 140 px, an anchor at row 5 moves from 480 to 524 and the scroll goes with it, so
    // row 5 stays in place on screen.
    scroll = anchored_scroll();
    const int lo = scroll - overdraw_;
    const int hi = scroll + viewport()->height() + overdraw_;
    bool changed = false;
    // Only the rows between lo and hi: found by their tops.
    const size_t first = row_at(std::max(lo, 0));
    for (size_t i = first; i < rows_.size() && tops_[i] < hi; ++i) {
      Row& r = rows_[i];
      if (r.layout) continue;
      r.layout = layout_of(i, width);
      if (r.layout->height != r.height) {
        r.height = r.layout->height;
        changed = true;
        // The loop condition reads tops_, so the tops from this row on have to be right before the
        // next row is tested.
        recompute_tops(i);
      }
    }
    // Rows that went far from the view give up their layouts (kept by key).
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].layout && (tops_[i + 1] <= lo || tops_[i] >= hi)) rows_[i].layout.reset();
    // No height changed, so the scroll taken at the start of this pass still fits the tops.
    if (!changed) break;
  }
  const int max = std::max(0, content_height() - viewport()->height());
  // Not blocked: the scroll area shows or hides the bar on its range (the
  // value's own scroll is ignored while laying out).
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, max);
  bar->setPageStep(viewport()->height());
  // The range comes first, because the bar clamps the value to the range it has.
  bar->setValue(scroll);
  // Read back from the bar, so that the anchor describes the position in effect after clamping.
  set_anchor_from_scroll();
  in_layout_ = false;
  viewport()->update();
  // The range may have shown or hidden the scroll bar, and so changed the
  // width laid out for: once more at the new width.
  if (viewport()->width() != width && relayout_depth_ < 2) {
    ++relayout_depth_;
    relayout();
    --relayout_depth_;
  }
}

// Puts the row's top at the top of the view, as far as the end of the content allows.
void PaintedRows::scroll_to_row(size_t row) {
  if (row >= rows_.size()) return;
  anchor_row_ = row;
  anchor_offset_ = 0;
  relayout();
}

// Scrolls only as far as needed, and makes sure the row has a layout. The row's height may still
// be an estimate, so the position is worked out again when laying out changes it.
void PaintedRows::ensure_row_visible(size_t row) {
  if (row >= rows_.size()) return;
  for (int pass = 0; pass < 3; ++pass) {
    const int y = anchored_scroll();
    const int view = viewport()->height();
    const int height = rows_[row].height;
    // A row higher than the view counts as above, so its top is shown and not its bottom.
    const bool above = tops_[row] < y || height > view;
    if (!above && tops_[row + 1] <= y + view && rows_[row].layout) return;
    anchor_row_ = row;
    // A negative offset puts the row's bottom at the view's bottom: height 100 in a view of 400
    // gives -300, so a row with its top at 900 scrolls to 600 and ends at 1000.
    anchor_offset_ = above ? 0 : height - view;
    relayout();
    if (rows_[row].layout && rows_[row].height == height) return;
  }
}

void PaintedRows::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// The deltas are not used: the new position is read from the bar and the whole viewport repainted.
// Hover is worked out again because the rows moved under a mouse that may have stood still.
void PaintedRows::scrollContentsBy(int, int) {
  if (in_layout_) return;
  set_anchor_from_scroll();
  relayout();
  set_hovered(button_at(viewport()->mapFromGlobal(QCursor::pos())));
}

void PaintedRows::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  const QEvent::Type t = event->type();
  if (t == QEvent::PaletteChange || t == QEvent::FontChange || t == QEvent::StyleChange) {
    // Fonts and pictures were taken from the palette and font laid out for.
    drop_layouts();
    buttons_.clear();
    frame_ = QPixmap();
    tile_ = QPixmap();
    relayout();
  } else if (t == QEvent::ActivationChange || t == QEvent::EnabledChange) {
    // The palette's colours of the window's state drew the kept rows.
    drop_pictures();
    viewport()->update();
  }
}

// Finds the button under a viewport position, disabled ones too, so callers check enabled
// themselves. With tops 0, 96, 236 and a scroll of 100, a click at y 30 is content y 130, row 1,
// and 34 within the row.
std::optional<PaintedRows::Ref> PaintedRows::button_at(const QPoint& pos) const {
  if (rows_.empty() || !viewport()->rect().contains(pos)) return std::nullopt;
  const int y = pos.y() + verticalScrollBar()->value();
  const size_t row = row_at(y);
  const Row& r = rows_[row];
  // Content shorter than the view leaves space below the last row, which belongs to no button.
  if (!r.layout || y < tops_[row] || y >= tops_[row + 1]) return std::nullopt;
  const QPoint in_row(pos.x(), y - tops_[row]);
  for (size_t i = 0; i < r.layout->buttons.size(); ++i)
    if (r.layout->buttons[i].rect.contains(in_row)) return Ref{row, i};
  return std::nullopt;
}

QRect PaintedRows::viewport_rect(const Ref& ref) const {
  const PaintedButton* b = button_at_ref(ref);
  if (!b) return {};
  // Button rects are relative to their row; adding the row's top and taking off the scroll gives
  // viewport coordinates.
  return b->rect.translated(0, tops_[ref.row] - verticalScrollBar()->value());
}

const PaintedButton* PaintedRows::button_at_ref(const Ref& ref) const {
  if (!valid(ref)) return nullptr;
  return &rows_[ref.row].layout->buttons[ref.index];
}

QString PaintedRows::id_of(const Ref& ref) const {
  const PaintedButton* b = button_at_ref(ref);
  return b && button_id_ ? button_id_(ref.row, *b) : QString();
}

void PaintedRows::set_hovered(std::optional<Ref> ref) {
  if (ref == hovered_) return;
  // The old button may have lost its layout since it was hovered; then it has no rect to repaint.
  if (valid(hovered_)) viewport()->update(viewport_rect(*hovered_));
  hovered_ = ref;
  const PaintedButton* b = ref ? button_at_ref(*ref) : nullptr;
  if (b) viewport()->update(viewport_rect(*ref));
  if (b && b->pointing)
    viewport()->setCursor(Qt::PointingHandCursor);
  else
    viewport()->unsetCursor();
}

void PaintedRows::set_focus_ref(std::optional<Ref> ref) {
  focused_ = ref;
  // Bringing the row into view also lays it out, which valid needs before the focus can be drawn
  // or used.
  if (ref) ensure_row_visible(ref->row);
  viewport()->update();
}

void PaintedRows::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const std::optional<Ref> at = button_at(event->position().toPoint());
  const PaintedButton* b = at ? button_at_ref(*at) : nullptr;
  // A press on a disabled button goes to the base class and neither takes the focus nor sets
  // pressed_.
  if (!b || !b->enabled) return QAbstractScrollArea::mousePressEvent(event);
  pressed_ = at;
  // A press takes the focus to the button, as a click on a push button does.
  setFocus(Qt::MouseFocusReason);
  // Set after setFocus, whose focusInEvent runs first and leaves the choice of button to this
  // handler.
  focused_ = at;
  viewport()->update();
  event->accept();
}

void PaintedRows::mouseMoveEvent(QMouseEvent* event) {
  set_hovered(button_at(event->position().toPoint()));
  QAbstractScrollArea::mouseMoveEvent(event);
}

void PaintedRows::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return QAbstractScrollArea::mouseReleaseEvent(event);
  const Ref pressed = *pressed_;
  // Cleared before the action runs, as that may replace the rows and with them what the Ref means.
  pressed_.reset();
  viewport()->update();
  // Only a release over the button that was pressed activates it; dragging off and letting go does
  // nothing.
  if (button_at(event->position().toPoint()) == pressed) activate(pressed);
  event->accept();
}

// Mouse, keyboard and accessibility all end here, so the Ref and the enabled state are checked
// again at the moment of action.
void PaintedRows::activate(const Ref& ref) {
  const PaintedButton* b = button_at_ref(ref);
  if (!b || !b->enabled || !activate_) return;
  // A copy: the action may lay every row out again.
  const PaintedButton button = *b;
  activate_(ref.row, button);
}

void PaintedRows::press(const Ref& ref) { activate(ref); }

void PaintedRows::keyPressEvent(QKeyEvent* event) {
  // Keypad and Ctrl are ignored, so Ctrl+Home acts as Home and the keypad's Enter as Enter. With
  // Shift, Alt or Meta the key goes to the base class.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier);
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Space:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (valid(focused_)) {
          activate(*focused_);
          return event->accept();
        }
        break;
      case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        return event->accept();
      case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return event->accept();
      case Qt::Key_Home:
        if (!rows_.empty()) scroll_to_row(0);
        return event->accept();
      case Qt::Key_End:
        // The last row becomes the anchor and the scroll is clamped to the content's end; a last
        // row higher than the view shows its top.
        if (!rows_.empty()) scroll_to_row(rows_.size() - 1);
        return event->accept();
      default:
        break;
    }
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void PaintedRows::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Coming back to the list, for example from another window, keeps the button that had the focus
  // as long as its row is still laid out.
  if (valid(focused_)) return viewport()->update();
  // The focus comes to the first button in view, by Shift+Tab to the last.
  const std::vector<Ref> refs = button_refs();
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  std::optional<Ref> pick;
  for (const Ref& r : refs) {
    // Counts only buttons wholly in view, since the refs also cover rows laid out beyond its
    // edges. QRect's bottom is the last pixel inside, hence the strict comparison.
    const bool shown = tops_[r.row] + button_at_ref(r)->rect.top() >= top &&
                       tops_[r.row] + button_at_ref(r)->rect.bottom() < bottom;
    if (!shown || !button_at_ref(r)->enabled) continue;
    // Going backwards each match replaces the one before, so the last stays; otherwise the loop
    // stops at the first.
    if (!pick || event->reason() == Qt::BacktabFocusReason) pick = r;
    if (event->reason() != Qt::BacktabFocusReason) break;
  }
  // A click takes the focus to the button it presses (mousePressEvent).
  if (event->reason() != Qt::MouseFocusReason) set_focus_ref(pick);
  viewport()->update();
}

void PaintedRows::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

// Tab moves between the painted buttons first and leaves the list only past its last or before its
// first enabled one. Each turn steps one button or one row in the same direction, so the search
// ends at the list's edge.
bool PaintedRows::focusNextPrevChild(bool next) {
  if (!hasFocus() || !valid(focused_)) return QAbstractScrollArea::focusNextPrevChild(next);
  // The next enabled button, laying rows out as the focus comes to them.
  Ref at = *focused_;
  for (;;) {
    const PaintedRow* layout = rows_[at.row].layout.get();
    if (next) {
      if (layout && at.index + 1 < layout->buttons.size()) {
        ++at.index;
      } else {
        if (at.row + 1 >= rows_.size()) break;
        ++at.row;
        ensure_row_visible(at.row);
        layout = rows_[at.row].layout.get();
        // The index is left as it was: with no buttons here, the next turn goes on to the
        // following row whatever it holds.
        if (!layout || layout->buttons.empty()) continue;
        at.index = 0;
      }
    } else {
      if (at.index > 0) {
        --at.index;
      } else {
        if (at.row == 0) break;
        --at.row;
        ensure_row_visible(at.row);
        layout = rows_[at.row].layout.get();
        // Going backwards the index is already 0 at this point, so the next turn steps to the row
        // before.
        if (!layout || layout->buttons.empty()) continue;
        at.index = layout->buttons.size() - 1;
      }
    }
    const PaintedButton* b = button_at_ref(at);
    if (b && b->enabled) {
      set_focus_ref(at);
      return true;
    }
  }
  // Forgotten so that the next focusInEvent picks a button by direction and does not return to
  // this one.
  focused_.reset();
  return QAbstractScrollArea::focusNextPrevChild(next);
}

// Lists buttons of laid-out rows only, top to bottom. Accessibility, focus and lookup by id
// therefore know nothing of a button far from the view until it is scrolled near.
std::vector<PaintedRows::Ref> PaintedRows::button_refs() const {
  std::vector<Ref> out;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].layout)
      for (size_t b = 0; b < rows_[i].layout->buttons.size(); ++b) out.push_back(Ref{i, b});
  return out;
}

std::optional<PaintedRows::Found> PaintedRows::find_button(const QString& id) const {
  for (const Ref& r : button_refs())
    if (id_of(r) == id) return Found{r.row, r.index, *button_at_ref(r), viewport_rect(r)};
  return std::nullopt;
}

std::vector<std::pair<QString, PaintedRows::Found>> PaintedRows::buttons() const {
  std::vector<std::pair<QString, Found>> out;
  for (const Ref& r : button_refs()) out.emplace_back(id_of(r), Found{r.row, r.index, *button_at_ref(r), viewport_rect(r)});
  return out;
}

QStringList PaintedRows::row_texts(size_t row, const QString& name) const {
  QStringList out;
  if (row >= rows_.size() || !rows_[row].layout) return out;
  for (const PaintedPiece& p : rows_[row].layout->pieces)
    if (p.kind == PaintedPiece::Kind::Text && (name.isEmpty() || p.name == name)) out << p.full;
  return out;
}

QStringList PaintedRows::texts(const QString& name) const {
  QStringList out;
  for (size_t i = 0; i < rows_.size(); ++i) out << row_texts(i, name);
  return out;
}

std::optional<QString> PaintedRows::focused_button() const {
  if (!hasFocus() || !valid(focused_)) return std::nullopt;
  return id_of(*focused_);
}

bool PaintedRows::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<Ref> at = button_at(help->pos());
      const PaintedButton* b = at ? button_at_ref(*at) : nullptr;
      if (b && !b->tooltip.isEmpty())
        QToolTip::showText(help->globalPos(), b->tooltip, viewport(), viewport_rect(*at));
      else
        QToolTip::hideText();
      // Handled in either case, so the base class shows no tooltip of its own.
      return true;
    }
    case QEvent::Leave:
      set_hovered(std::nullopt);
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

// Draws one button through the widget style, from the cache when it is at rest. The rect is in the
// painter's coordinates, which are the viewport's or those of a row picture.
void PaintedRows::paint_button(QPainter& p, const PaintedButton& b, const QRect& rect, bool hovered, bool pressed,
                               bool focused) {
  QStyleOptionButton opt;
  opt.initFrom(viewport());
  opt.rect = rect;
  opt.text = b.flat ? QString() : b.label;
  // initFrom copies the viewport's own focus, hover and enabled state. All but the keyboard flag
  // is dropped, or every button would look hovered or focused along with the viewport.
  opt.state &= QStyle::State_KeyboardFocusChange;
  if (b.enabled) opt.state |= QStyle::State_Enabled;
  else opt.palette.setCurrentColorGroup(QPalette::Disabled);
  if (hovered && b.enabled) opt.state |= QStyle::State_MouseOver;
  opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
  // Shown as a focused push button is: the style draws the focus only once
  // the keyboard moved it (the window's keyboard-focus-change state).
  if (focused) opt.state |= QStyle::State_HasFocus;
  if (b.flat) opt.features |= QStyleOptionButton::Flat;
  if (!b.icon.isNull()) {
    opt.icon = QIcon(b.icon);
    opt.iconSize = QSize(14, 14);
  }
  // A button at rest is drawn once for its looks and kept as a picture:
  // most of a row's paint is the style's buttons.
  if (hovered || pressed || focused || rect.isEmpty()) {
    style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);
    return;
  }
  // The null character ends the label: without it, label "A" at width 120 and label "A1" at width
  // 20 would both begin "A120x". The rest covers size, enabled, flat and icon, on which the look
  // depends.
  const QString key = b.label + QChar(0) + QString::number(rect.width()) + 'x' + QString::number(rect.height()) +
                      (b.enabled ? 'e' : 'd') + (b.flat ? 'f' : 'r') + QString::number(b.icon.cacheKey());
  auto it = buttons_.find(key);
  if (it == buttons_.end()) {
    // At 512 pictures all are thrown away; those still in use are drawn again on their next paint.
    if (buttons_.size() >= 512) buttons_.clear();
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(rect.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
      QPainter painter(&picture);
      painter.setFont(viewport()->font());
      // The picture has its own origin, so the button's place in the view must not enter it. One
      // picture then serves equal buttons in different rows.
      opt.rect = QRect(QPoint(0, 0), rect.size());
      style()->drawControl(QStyle::CE_PushButton, &opt, &painter, this);
    }
    it = buttons_.emplace(key, std::move(picture)).first;
  }
  p.drawPixmap(rect.topLeft(), it->second);
}

void PaintedRows::paint_frame(QPainter& p, const QRect& rect) {
  // The style's styled-panel frame, drawn once at a small size and laid
  // over the rect in nine parts: its corners as they are, its edges
  // stretched (the inside is left as it is).
  constexpr int kSide = 24;
  constexpr int kCorner = 4;
  if (frame_.isNull()) {
    const qreal ratio = devicePixelRatioF();
    frame_ = QPixmap(QSize(kSide, kSide) * ratio);
    frame_.setDevicePixelRatio(ratio);
    frame_.fill(Qt::transparent);
    QPainter f(&frame_);
    f.setFont(viewport()->font());
    QStyleOptionFrame opt;
    opt.initFrom(viewport());
    opt.rect = QRect(0, 0, kSide, kSide);
    opt.frameShape = QFrame::StyledPanel;
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.state = QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_ShapedFrame, &opt, &f, this);
  }
  // Below 8 px on a side the corners would overlap, so nothing is drawn.
  if (rect.width() < 2 * kCorner || rect.height() < 2 * kCorner) return;
  const qreal ratio = frame_.devicePixelRatio();
  const auto part = [&](const QRect& to, const QRect& from) {
    // The source rect is in the pixmap's real pixels and the target in logical ones: at ratio 2
    // the corner at (20, 0), 4 × 4, is read from (40, 0), 8 × 8.
    p.drawPixmap(to, frame_,
                 QRectF(from.x() * ratio, from.y() * ratio, from.width() * ratio, from.height() * ratio).toRect());
  };
  const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  // far is 20 and mid 16: in a frame 100 px wide, the 16 px middle of an edge is stretched to 92.
  const int far = kSide - kCorner, mid = kSide - 2 * kCorner;
  part(QRect(x, y, kCorner, kCorner), QRect(0, 0, kCorner, kCorner));
  part(QRect(x + w - kCorner, y, kCorner, kCorner), QRect(far, 0, kCorner, kCorner));
  part(QRect(x, y + h - kCorner, kCorner, kCorner), QRect(0, far, kCorner, kCorner));
  part(QRect(x + w - kCorner, y + h - kCorner, kCorner, kCorner), QRect(far, far, kCorner, kCorner));
  part(QRect(x + kCorner, y, w - 2 * kCorner, kCorner), QRect(kCorner, 0, mid, kCorner));
  part(QRect(x + kCorner, y + h - kCorner, w - 2 * kCorner, kCorner), QRect(kCorner, far, mid, kCorner));
  part(QRect(x, y + kCorner, kCorner, h - 2 * kCorner), QRect(0, kCorner, kCorner, mid));
  part(QRect(x + w - kCorner, y + kCorner, kCorner, h - 2 * kCorner), QRect(far, kCorner, kCorner, mid));
}

// Draws one row with its top at y. With live false, hover, press and focus are left out, which
// row_picture needs for a picture that can be reused.
void PaintedRows::paint_row(QPainter& p, size_t row, const PaintedRow& r, int y, const QRect& clip, bool live) {
  const QPoint at(0, y);
  const QPalette& pal = viewport()->palette();
  const bool has_focus = live && hasFocus();
  // The frames, then the buttons, then what is drawn on them.
  for (const PaintedPiece& piece : r.pieces)
    if (piece.kind == PaintedPiece::Kind::Frame) paint_frame(p, piece.rect.translated(at));
  for (size_t b = 0; b < r.buttons.size(); ++b) {
    const Ref ref{row, b};
    const PaintedButton& button = r.buttons[b];
    const QRect rect = button.rect.translated(at);
    if (!rect.intersects(clip)) continue;
    // A button looks pressed only while the mouse is still over it, matching the release that
    // would activate it.
    paint_button(p, button, rect, live && hovered_ == ref, live && pressed_ == ref && hovered_ == ref,
                 has_focus && focused_ == ref);
  }
  for (const PaintedPiece& piece : r.pieces) {
    const QRect rect = piece.rect.translated(at);
    if (!rect.intersects(clip)) continue;
    switch (piece.kind) {
      case PaintedPiece::Kind::Frame:
        break;
      case PaintedPiece::Kind::Fill:
        p.fillRect(rect, piece.colour);
        break;
      case PaintedPiece::Kind::Tile: {
        // Every tile of a size looks the same: drawn once.
        if (tile_.isNull() || tile_.deviceIndependentSize().toSize() != rect.size()) {
          const qreal ratio = devicePixelRatioF();
          tile_ = QPixmap(rect.size() * ratio);
          tile_.setDevicePixelRatio(ratio);
          tile_.fill(Qt::transparent);
          QPainter t(&tile_);
          t.setRenderHint(QPainter::Antialiasing);
          t.setPen(QPen(pal.color(QPalette::Mid), 1));
          t.setBrush(pal.color(QPalette::Base));
          // A 1 px line is centred on its path, so half a pixel of inset keeps it whole inside the
          // picture: a 40 px tile runs from 0.5 to 39.5.
          t.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(rect.size())).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        p.drawPixmap(rect.topLeft(), tile_);
        break;
      }
      case PaintedPiece::Kind::Picture: {
        const QSizeF size = piece.picture.deviceIndependentSize();
        // Centred at its own size and not scaled: a 24 px picture in a 40 px rect starts 8 px in.
        const QPointF corner(rect.x() + (rect.width() - size.width()) / 2,
                             rect.y() + (rect.height() - size.height()) / 2);
        p.drawPixmap(corner, piece.picture);
        break;
      }
      case PaintedPiece::Kind::Text:
        p.setFont(piece.font);
        // A piece's own colour wins when set; otherwise its role is looked up in the current
        // palette.
        p.setPen(piece.colour.isValid() ? piece.colour : pal.color(piece.role));
        p.drawStaticText(rect.topLeft(), piece.text);
        break;
    }
  }
}

bool PaintedRows::row_is_live(size_t row) const {
  const auto in = [row](const std::optional<Ref>& ref) { return ref && ref->row == row; };
  return in(hovered_) || in(pressed_) || (hasFocus() && in(focused_));
}

// Returns the kept picture of a row at rest, drawing it when the ratio or size no longer fits.
// Null tells paintEvent to draw the row directly.
const QPixmap* PaintedRows::row_picture(size_t row, const PaintedRow& r) {
  const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
  // Drawn over the viewport's own background: only a plain one can be
  // drawn into the picture the same.
  if (background.style() != Qt::SolidPattern || !background.isOpaque() || r.width <= 0 || r.height <= 0)
    return nullptr;
  const qreal ratio = devicePixelRatioF();
  const uint64_t key = rows_[row].key;
  auto it = pictures_.find(key);
  if (it != pictures_.end() && it->second.picture.devicePixelRatio() == ratio &&
      it->second.picture.deviceIndependentSize().toSize() == QSize(r.width, r.height)) {
    it->second.used = ++picture_clock_;
    return &it->second.picture;
  }
  if (it != pictures_.end()) {
    // The running total has to lose a picture's pixels together with the picture, or the room left
    // would shrink for good.
    picture_pixels_ -= it->second.pixels;
    pictures_.erase(it);
  }
  const QSize size = QSize(r.width, r.height) * ratio;
  // Counted in real pixels, in 64 bits: a row of 600 × 100 at ratio 2 counts 1200 × 200 = 240000.
  const int64_t pixels = static_cast<int64_t>(size.width()) * size.height();
  // A few views' worth of rows, the least recently painted going first.
  const int64_t limit = std::max<int64_t>(
      pixels, kPictureViews * static_cast<int64_t>(viewport()->width() * ratio) *
                  static_cast<int64_t>(viewport()->height() * ratio));
  // Room is made before the new picture goes in, so it cannot be thrown out itself. As the limit
  // is at least its own size, the loop ends at the latest with an empty cache.
  while (!pictures_.empty() && picture_pixels_ + pixels > limit) {
    auto oldest = std::min_element(pictures_.begin(), pictures_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    picture_pixels_ -= oldest->second.pixels;
    pictures_.erase(oldest);
  }
  RowPicture made;
  made.picture = QPixmap(size);
  made.picture.setDevicePixelRatio(ratio);
  made.picture.fill(background.color());
  {
    // This painter lives in its own block, so it has ended before the picture is moved into the
    // map.
    QPainter p(&made.picture);
    p.setFont(viewport()->font());
    paint_row(p, row, r, 0, QRect(0, 0, r.width, r.height), false);
  }
  made.pixels = pixels;
  made.used = ++picture_clock_;
  picture_pixels_ += pixels;
  return &pictures_.emplace(key, std::move(made)).first->second.picture;
}

void PaintedRows::drop_pictures() {
  pictures_.clear();
  // Cleared together with the map; a leftover total would make row_picture throw out pictures too
  // early.
  picture_pixels_ = 0;
}

// Works in two rounds: first find the rows in the clip and the area no picture covers, then fill
// that area and draw the rows over it. The fill must come first, or it would wipe out rows drawn
// directly.
void PaintedRows::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QRect clip = event->rect();
  const int scroll = verticalScrollBar()->value();
  // A row at rest is drawn once and kept as a picture (a filter that comes
  // back to it draws none of its texts again); the row under the mouse,
  // pressed or focused is drawn as it is now. The viewport's background
  // is filled here, only where no picture goes.
  struct Shown {
    size_t row;
    int y;
    const QPixmap* picture;
  };
  std::vector<Shown> shown;
  QRegion bare = event->region();
  if (!rows_.empty())
    for (size_t i = row_at(clip.top() + scroll); i < rows_.size() && tops_[i] - scroll < clip.bottom() + 1; ++i) {
      const PaintedRow* r = rows_[i].layout.get();
      // A row without a layout is skipped, and its area stays in bare and gets the plain
      // background.
      if (!r) continue;
      const int y = tops_[i] - scroll;
      const QPixmap* picture = row_is_live(i) ? nullptr : row_picture(i, *r);
      if (picture) bare -= QRect(QPoint(0, y), picture->deviceIndependentSize().toSize());
      shown.push_back(Shown{i, y, picture});
    }
  const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
  // The viewport is marked opaque, so Qt clears nothing: a part neither filled nor painted would
  // keep old pixels.
  for (const QRect& r : bare) p.fillRect(r, background);
  for (const Shown& s : shown) {
    if (s.picture)
      p.drawPixmap(QPoint(0, s.y), *s.picture);
    else
      paint_row(p, s.row, *rows_[s.row].layout, s.y, clip, true);
  }
}

}  // namespace mirvane::desktop
