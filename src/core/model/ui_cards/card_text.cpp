/*
 * Turns UI cards into Markdown-like text, and tables also into CSV, with free functions that share
 * no state. ui_cards_to_plain_text splits a reply into segments and hands each card to
 * ui_card_to_text, which picks the function for its type. Those functions mostly collect lines or
 * blocks, with empty strings for missing parts, and leave it to join_kept to drop them. Charts are
 * first rebuilt as tables, so chart and table cards end in the same table_to_markdown call.
 */
#include "core/model/ui_cards/card_text.h"

#include "core/model/ui_cards/chart_number.h"
#include "core/model/ui_cards/choice_normalize.h"
#include "core/model/ui_cards/reply_blocks.h"
#include "core/model/white_space.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace mirvane::core {

namespace {

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

// "**title**" with the trimmed title; empty when the title is blank.
std::string bold(std::string_view title) {
  const std::string_view t = trim_white_space(title);
  return t.empty() ? std::string() : fmt::format("**{}**", t);
}

// The parts that are not blank, joined by `sep`.
std::string join_kept(const std::vector<std::string>& parts, std::string_view sep) {
  // Blank parts take no separator with them, so callers can push optional lines unchecked: {"a", "
  // ", "b"} with a newline gives two lines. Kept parts go in untrimmed.
  std::string out;
  bool any = false;
  for (const auto& p : parts) {
    if (is_blank(p)) continue;
    if (any) out += sep;
    out += p;
    any = true;
  }
  return out;
}

// The table's cells of one row: exactly one per column.
std::vector<std::string_view> fitted_row(const std::vector<std::string>& row, size_t columns) {
  // Cells past the end of a short row stay empty and surplus ones are dropped: for two columns,
  // {"1"} gives "1" and "", while {"2", "3", "4"} gives "2" and "3". The views point into `row`,
  // which must outlive them.
  std::vector<std::string_view> cells(columns);
  for (size_t i = 0; i < columns && i < row.size(); ++i) cells[i] = row[i];
  return cells;
}

// A raw pipe would start a new column and a newline would end the row, so the first is escaped and
// the second becomes a space.
std::string markdown_cell(std::string_view cell) {
  std::string out;
  for (char c : cell) {
    if (c == '|') out += "\\|";
    else if (c == '\n') out += ' ';
    else out += c;
  }
  return out;
}

std::string markdown_line(const std::vector<std::string_view>& cells) {
  std::string out = "| ";
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += " | ";
    out += markdown_cell(cells[i]);
  }
  return out + " |";
}

// Inside a quoted cell a quote is written twice, so say "hi" becomes "say ""hi"""; a cell without
// special characters is returned as it is.
std::string csv_cell(std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(cell);
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string csv_line(const std::vector<std::string_view>& cells) {
  std::string out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_cell(cells[i]);
  }
  return out;
}

std::string secret_text(const SecretCardData& s) {
  std::vector<std::string> lines{bold(s.title), trimmed(s.description)};
  // Trimming decides only whether the label is blank; key and label are printed as given, so " Api
  // " shows as ( Api ).
  for (const auto& f : s.fields)
    lines.push_back(fmt::format("- `{}` ({})", f.key, is_blank(f.label) ? f.key : f.label));
  return join_kept(lines, "\n");
}

std::string form_text(const FormCardData& form) {
  std::vector<std::string> lines{bold(form.title), trimmed(form.description)};
  for (const auto& f : form.fields) {
    std::string line = fmt::format("- {}{}", is_blank(f.label) ? f.name : f.label,
                                   f.required ? " *" : "");
    if (!f.options.empty()) line += fmt::format(": {}", fmt::join(f.options, " / "));
    lines.push_back(std::move(line));
  }
  return join_kept(lines, "\n");
}

std::string carousel_item_text(const CarouselCardItem& item) {
  const std::string name = trimmed(item.author_name);
  const std::string handle = trimmed(item.author_handle);
  std::vector<std::string> lines;
  // Name and handle share one heading, a lone one of them is bolded by itself, and with neither no
  // heading line is added.
  if (!name.empty() && !handle.empty()) lines.push_back(fmt::format("**{}** ({})", name, handle));
  else if (!name.empty() || !handle.empty()) lines.push_back(bold(name.empty() ? handle : name));
  lines.push_back(bold(item.title));
  lines.push_back(trimmed(item.body));
  if (item.url) lines.push_back(trimmed(*item.url));
  if (item.reply) {
    const std::string label = trimmed(item.reply->label);
    lines.push_back(fmt::format("> **{}**: {}", label.empty() ? "Reply" : label,
                                trim_white_space(item.reply->body)));
  }
  return join_kept(lines, "\n");
}

std::string carousel_text(const CarouselCardData& c) {
  std::vector<std::string> blocks{bold(c.title)};
  // An item with no content yields an empty string, which join_kept drops without leaving an extra
  // gap.
  for (const auto& item : c.items) blocks.push_back(carousel_item_text(item));
  return join_kept(blocks, "\n\n");
}

std::string table_text(const TableCardData& t) {
  std::string out;
  if (!is_blank(t.title)) out += bold(t.title) + "\n\n";
  if (!is_blank(t.description)) out += trimmed(t.description) + "\n\n";
  return out + table_to_markdown(t);
}

// The chart read as a table: a label column, then one column per series.
std::string chart_text(const ChartCardData& chart) {
  TableCardData t;
  t.title = chart.title;
  t.description = chart.subtitle;
  t.columns.push_back("Label");
  // The longest of the labels and series sets the row count, so no value is lost: one label "Mon"
  // and three values give rows Mon, 2 and 3.
  size_t rows = chart.labels.size();
  for (const auto& s : chart.series) {
    t.columns.push_back(s.name);
    rows = std::max(rows, s.values.size());
  }
  for (size_t i = 0; i < rows; ++i) {
    std::vector<std::string> row;
    row.push_back(i < chart.labels.size() ? chart.labels[i] : std::to_string(i + 1));
    // A series that ends early gets an empty cell without the unit, which keeps later series in
    // their own columns.
    for (const auto& s : chart.series)
      row.push_back(i < s.values.size() ? format_chart_number(s.values[i]) + chart.unit
                                        : std::string());
    t.rows.push_back(std::move(row));
  }
  return table_text(t);
}

std::string map_text(const MapCardData& map) {
  std::vector<std::string> lines{bold(map.title)};
  size_t k = 0;
  for (const auto& m : map.markers) {
    // Counts labelled markers too, so an unlabelled second marker is Location 2 whatever the first
    // is called.
    ++k;
    const std::string label = trimmed(m.label);
    const std::string description = trimmed(m.description);
    lines.push_back(fmt::format("- **{}**{} ({:.5f}, {:.5f})",
                                label.empty() ? fmt::format("Location {}", k) : label,
                                description.empty() ? "" : " \u2014 " + description, m.lat,
                                m.lng));
  }
  return join_kept(lines, "\n");
}

std::string widget_text(const WidgetCardData& w) {
  const std::string description = trimmed(w.description);
  return join_kept({bold(w.title), description.empty() ? trimmed(w.subtitle) : description}, "\n");
}

std::string choice_text(const ChoiceUiCard& card) {
  const auto normalized = normalize_choice_card(card);
  // Without a normalized card there are no questions to list, and what remains is the title, or
  // nothing when that is blank.
  if (!normalized) return bold(card.title);
  std::vector<std::string> blocks{bold(normalized->title)};
  for (const auto& q : normalized->questions) {
    std::vector<std::string> lines{q.prompt};
    for (const auto& o : q.options)
      lines.push_back(
          fmt::format("- [{}]{} {}", o.key, o.recommended ? " (Recommended)" : "", o.text));
    blocks.push_back(join_kept(lines, "\n"));
  }
  return join_kept(blocks, "\n\n");
}

}  // namespace

std::string table_to_markdown(const TableCardData& table) {
  const size_t n = table.columns.size();
  std::vector<std::string> lines;
  lines.push_back(markdown_line(fitted_row(table.columns, n)));
  lines.push_back(markdown_line(std::vector<std::string_view>(n, "---")));
  for (const auto& row : table.rows) lines.push_back(markdown_line(fitted_row(row, n)));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string table_to_csv(const TableCardData& table) {
  const size_t n = table.columns.size();
  std::vector<std::string> lines;
  lines.push_back(csv_line(fitted_row(table.columns, n)));
  for (const auto& row : table.rows) lines.push_back(csv_line(fitted_row(row, n)));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string ui_card_to_text(const UiCard& card) {
  // The last branch takes whatever type is not named above it, so a card type added to the variant
  // ends up in widget_text unless it gets its own branch.
  return std::visit(
      [](const auto& rec) -> std::string {
        using T = std::decay_t<decltype(rec)>;
        if constexpr (std::is_same_v<T, ChoiceUiCard>) return choice_text(rec);
        else if constexpr (std::is_same_v<T, SecretCardData>) return secret_text(rec);
        else if constexpr (std::is_same_v<T, CarouselCardData>) return carousel_text(rec);
        else if constexpr (std::is_same_v<T, FormCardData>) return form_text(rec);
        else if constexpr (std::is_same_v<T, TableCardData>) return table_text(rec);
        else if constexpr (std::is_same_v<T, ChartCardData>) return chart_text(rec);
        else if constexpr (std::is_same_v<T, MapCardData>) return map_text(rec);
        else return widget_text(rec);
      },
      card.value);
}

std::string ui_cards_to_plain_text(std::string_view reply) {
  const auto segments = extract_fenced_blocks(reply);
  // This early return keeps such replies unchanged; the join below would drop blank segments and
  // put its own separators between the others.
  if (std::none_of(segments.begin(), segments.end(),
                   [](const ReplySegment& s) { return s.card() != nullptr; }))
    return std::string(reply);
  std::vector<std::string> parts;
  // Relies on each segment holding either text or a card.
  for (const auto& s : segments) parts.push_back(s.text() ? *s.text() : ui_card_to_text(*s.card()));
  return join_kept(parts, "\n\n");
}

}  // namespace mirvane::core
