// The table card: sortable headings, copies as CSV or Markdown, and the
// rows as one painted widget.

#include "core/model/ui_cards/card_text.h"
#include "core/model/white_space.h"
#include "desktop/cards/views/card_header_band.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"
#include "desktop/cards/views/table_rows.h"
#include "desktop/conversation/tool_groups.h"

#include <QHBoxLayout>

namespace mirvane::desktop {

namespace {

// Shows a table as a title with two copy buttons, a band of clickable headings and one TableRows
// widget for the body. A heading click changes the sort in the shared TableCardState and reports
// the change; the next refresh() reads that state, works out a new display order if the sort
// differs, and builds new widgets. The card's data is never reordered: sorting yields a list of
// row indexes, which TableRows follows when it paints.
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// The title of a table without one: its row count.
QString row_count_title(std::size_t rows) { return qstr(count_phrase(rows, "1 row", "{n} rows")); }

class TableView : public CardView {
 public:
  TableView(CardViews& views, CardKey key, core::TableCardData card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {
    setObjectName(card_object_name("table-card", card_number(key_)));
  }

  void refresh() override {
    QWidget* body = fresh_body({});
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    // A copy taken for this refresh. The click handlers go back to views_ for the live state
    // instead of using this one.
    const TableCardState state = views_.table_or_new(key_);
    const std::uint64_t n = card_number(key_);

    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    DataCardFrame frame = data_card_frame(theme, body);
    outer->addWidget(frame.card);
    const QString title = blank(card_.title) ? row_count_title(card_.rows.size()) : qstr(card_.title);
    QLabel* title_line = card_label(theme, title, kRem, 500, CardRole::foreground, frame.card);
    title_line->setObjectName(QStringLiteral("table-title"));
    frame.titles->addWidget(title_line);
    if (!blank(card_.description))
      frame.titles->addWidget(card_label(theme, qstr(card_.description), kTiny, 400, CardRole::muted_foreground, frame.card));
    for (const char* kind : {"csv", "md"}) {
      const bool copied = state.copied == kind;
      // `kind` is a plain char pointer, so one side is made a string_view to compare the
      // characters and not the addresses.
      const std::string_view label = kind == std::string_view("csv") ? "Copy CSV" : "Copy Markdown";
      QPushButton* b = card_button(kit, theme, kind == std::string_view("csv") ? "table-csv" : "table-md", n,
                                   card_tr(copied ? "Copied" : label), copied ? "check" : "copy", ButtonLook::ghost,
                                   frame.card);
      // The text is produced at the click from card_, so a copy has the rows in the card's own
      // order even while the table is shown sorted.
      QObject::connect(b, &QPushButton::clicked, this, [this, kind = std::string(kind)] {
        views_.copy_table_text(key_, kind, kind == "csv" ? core::table_to_csv(card_) : core::table_to_markdown(card_));
      });
      frame.buttons->addWidget(b);
    }

    auto* heading = new CardHeaderBand(frame.card);
    heading->setObjectName(QStringLiteral("table-heading"));
    heading->set_look(card_color(theme, CardRole::card_background, 0.22), card_color(theme, CardRole::border));
    auto* cells = new QHBoxLayout(heading);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    for (std::size_t c = 0; c < card_.columns.size(); ++c) {
      QString text = qstr(card_.columns[c]);
      if (state.sort_direction != SortDirection::none && state.sort_column == c)
        text += state.sort_direction == SortDirection::ascending ? QStringLiteral(" \u2191") : QStringLiteral(" \u2193");
      // Gives headings of different cards different numbers for up to 32 columns a card: card 2,
      // column 3 becomes 2 * 32 + 3 = 67.
      QPushButton* cell = card_button(kit, theme, "table-col", n * 32 + c, text, {}, ButtonLook::ghost, heading);
      cell->setMinimumWidth(0);
      // With its size hint ignored and equal stretch, each heading gets the same width whatever
      // its text. TableRows divides its width equally too, so headings and cells line up: four
      // columns in 400 px are 100 px each.
      cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      QObject::connect(cell, &QPushButton::clicked, this, [this, c] {
        toggle_table_sort(views_.table(key_), c);
        views_.changed(key_);
      });
      cells->addWidget(cell, 1);
    }
    // Without columns there are no buttons to give the band a height.
    if (card_.columns.empty()) heading->setMinimumHeight(28);
    frame.body->addWidget(heading);

    // The first refresh finds order_ empty and always computes it. Later ones, such as after a
    // copy, reuse it while column and direction are unchanged.
    if (!order_ || order_sort_ != std::pair(state.sort_column, state.sort_direction)) {
      order_ = table_display_order(card_, state);
      order_sort_ = {state.sort_column, state.sort_direction};
    }
    // TableRows keeps a reference to card_, so card_ must stay in place and unchanged while the
    // widget lives. The order is passed as a copy.
    rows_ = new TableRows(card_, *order_, views_.theme(), frame.card);
    frame.body->addWidget(rows_);
  }

  TableRows* rows() const { return rows_; }

 private:
  CardKey key_;
  core::TableCardData card_;
  // The display order, kept while the sort stays the same.
  std::optional<std::vector<std::size_t>> order_;
  std::pair<std::size_t, SortDirection> order_sort_{0, SortDirection::none};
  // A QPointer, so rows() gives null before the first refresh and once the widget has been
  // destroyed.
  QPointer<TableRows> rows_;
};

}  // namespace

CardView* make_table_view(CardViews& views, const CardKey& key, const core::TableCardData& card,
                          std::string content, QWidget* parent) {
  return new TableView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
