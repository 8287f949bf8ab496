// A virtualised list of painted rows, after Telegram Desktop's history
// list: one scroll area, no widget per row. Each row has a 64-bit key and
// is laid out by its owner for a width into a PaintedRow (frames, tiles,
// texts, pictures and buttons at positions within the row); the layout is
// kept by key for that width, so a row is measured once per width and a
// filter that comes back to rows shown before lays none of them out again.
// Rows never laid out count with an estimated height until they come near
// the view; the scroll position is anchored to the first visible row and
// its pixel offset, so rows measured above it never move what is shown.
// A row at rest is drawn once onto the viewport's background and kept as a
// picture by key (a few views' worth, the least recently painted going
// first), so a paint is a copy per row; a row with a hovered, pressed or
// focused button is drawn as it is. The list fills its own background.
//
// Buttons are painted by the list with the widget style and hit-tested by
// position: a press and a release over the same enabled button run its
// action (the owner's `activate`). The list takes keyboard focus; Tab and
// Shift+Tab move it through the buttons of the rows in order (then out of
// the list), Space, Enter and Return press the focused one. Each button
// has an element id (the owner's `button_id`, from its row number) and is
// an accessible push button child of the list's viewport.
//
// UI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mirvane::desktop {

// A piece of a painted row, in row coordinates.
struct PaintedPiece {
  enum class Kind : uint8_t {
    Frame,  // the style's styled-panel frame, as a QFrame draws it
    Fill,   // `colour` filling `rect`
    Tile,   // a square tile: the base colour in a 1 px mid border, corners of 10 px
    Picture,
    Text,
  } kind = Kind::Text;
  QRect rect;
  QColor colour;  // Fill, and Text when valid
  // Text without `colour`: drawn in this role of the list's palette.
  QPalette::ColorRole role = QPalette::WindowText;
  QPixmap picture;
  QFont font;
  // Laid out once for its width (word wrap when `rect` is wider than one line).
  QStaticText text;
  // The whole text (a shown text may be elided) and what names it ("connector-title").
  QString full;
  QString name;
};

struct PaintedButton {
  QRect rect;
  QString label;
  QPixmap icon;
  bool enabled = true;
  // Drawn only while pressed (its content is the row's pieces over it).
  bool flat = false;
  bool pointing = false;  // the pointing-hand cursor over it
  QString tooltip;
  // What the owner runs and names it by.
  int action = 0;
  size_t part = 0;
};

// One row laid out for one width.
struct PaintedRow {
  int width = -1;
  int height = 0;
  std::vector<PaintedPiece> pieces;
  std::vector<PaintedButton> buttons;
};

class PaintedRows : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Lays out row `row` for `width` (what its key stands for).
  using Layout = std::function<PaintedRow(size_t row, int width)>;
  // The element id of button `button` of row `row`.
  using ButtonId = std::function<QString(size_t row, const PaintedButton& button)>;
  // Runs button `button` of row `row`; it may change every row.
  using Activate = std::function<void(size_t row, const PaintedButton& button)>;

  PaintedRows(Layout layout, ButtonId button_id, Activate activate, int overdraw_px = 400,
              QWidget* parent = nullptr);
  ~PaintedRows() override;

  // New rows: at the top, heights known only for keys laid out before at
  // this width.
  void reset(const std::vector<uint64_t>& keys);
  // The same rows with new keys: the place stays; rows whose key changed
  // are laid out again when near the view.
  void update_keys(const std::vector<uint64_t>& keys);
  // Forgets every layout (what rows show changed beyond their keys).
  void drop_layouts();
  // Layouts kept, at most.
  void set_layout_limit(size_t limit) { layout_limit_ = limit; }

  size_t row_count() const { return rows_.size(); }
  uint64_t row_key(size_t row) const { return rows_[row].key; }
  int row_top(size_t row) const { return tops_[row]; }
  int row_height(size_t row) const { return rows_[row].height; }
  bool row_measured(size_t row) const { return rows_[row].layout != nullptr; }
  // The layout of a row near the view, or null.
  const PaintedRow* row_layout(size_t row) const { return rows_[row].layout.get(); }

  void scroll_to_row(size_t row);
  // Scrolls the least that shows all of `row` (its top when taller).
  void ensure_row_visible(size_t row);

  // A button of a row near the view, found by its element id.
  struct Found {
    size_t row = 0;
    size_t index = 0;
    PaintedButton button;
    QRect rect;  // in viewport coordinates
  };
  std::optional<Found> find_button(const QString& id) const;
  // Every button of the rows near the view, top to bottom, with its id.
  std::vector<std::pair<QString, Found>> buttons() const;
  // Texts of the rows near the view (whole texts), optionally only those named `name`.
  QStringList texts(const QString& name = QString()) const;
  QStringList row_texts(size_t row, const QString& name = QString()) const;
  // The focused button's id, if the list has focus on one.
  std::optional<QString> focused_button() const;

  // For the accessible children: the buttons near the view, in order.
  struct Ref {
    size_t row = 0;
    size_t index = 0;
    bool operator==(const Ref&) const = default;
  };
  std::vector<Ref> button_refs() const;
  const PaintedButton* button_at_ref(const Ref& ref) const;
  QString id_of(const Ref& ref) const;
  QRect viewport_rect(const Ref& ref) const;
  void press(const Ref& ref);
  // The accessible push button of `ref`, kept until the rows change.
  QAccessibleInterface* accessible_button(const Ref& ref);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Row {
    uint64_t key = 0;
    int height = 0;
    std::shared_ptr<const PaintedRow> layout;  // laid out for the current width
  };

  std::shared_ptr<const PaintedRow> layout_of(size_t row, int width);
  void recompute_tops(size_t from);
  int content_height() const;
  size_t row_at(int y) const;
  void relayout();
  int anchored_scroll() const;
  void set_anchor_from_scroll();
  std::optional<Ref> button_at(const QPoint& pos) const;
  void set_hovered(std::optional<Ref> ref);
  // The focus moved to `ref` (none: on no button), shown.
  void set_focus_ref(std::optional<Ref> ref);
  void paint_button(QPainter& p, const PaintedButton& b, const QRect& rect, bool hovered, bool pressed,
                    bool focused);
  void paint_frame(QPainter& p, const QRect& rect);
  // Row `row` (laid out as `r`) with its top at `y`, what meets `clip`:
  // live, with the hovered, pressed and focused buttons as they are; else
  // every button at rest.
  void paint_row(QPainter& p, size_t row, const PaintedRow& r, int y, const QRect& clip, bool live);
  // A button of the row is hovered, pressed or has the focus.
  bool row_is_live(size_t row) const;
  // The row at rest on the viewport's background, drawn now or kept; null
  // when it cannot be kept (a background that is not one plain colour).
  const QPixmap* row_picture(size_t row, const PaintedRow& r);
  void drop_pictures();
  void drop_accessible();
  void activate(const Ref& ref);
  bool valid(const std::optional<Ref>& ref) const;

  Layout layout_;
  ButtonId button_id_;
  Activate activate_;
  int overdraw_;
  std::vector<Row> rows_;
  std::vector<int> tops_;
  size_t anchor_row_ = 0;
  int anchor_offset_ = 0;
  int last_width_ = -1;
  bool in_layout_ = false;
  int relayout_depth_ = 0;
  // Layouts by key, for `last_width_`.
  std::unordered_map<uint64_t, std::shared_ptr<const PaintedRow>> layouts_;
  size_t layout_limit_ = 4096;
  std::optional<Ref> hovered_;
  std::optional<Ref> pressed_;
  std::optional<Ref> focused_;
  // Buttons at rest, drawn once: by label, size, state and icon.
  std::unordered_map<QString, QPixmap> buttons_;
  // The accessible buttons made, by (row, button).
  std::map<std::pair<size_t, size_t>, unsigned> accessible_;
  // Rows at rest as drawn, by key, for `last_width_`: a few views' worth.
  struct RowPicture {
    QPixmap picture;
    int64_t pixels = 0;
    uint64_t used = 0;
  };
  static constexpr int64_t kPictureViews = 3;
  std::unordered_map<uint64_t, RowPicture> pictures_;
  int64_t picture_pixels_ = 0;
  uint64_t picture_clock_ = 0;
  // The style's frame at a small size, and the tile: drawn once each.
  QPixmap frame_;
  QPixmap tile_;
};

}  // namespace mirvane::desktop
