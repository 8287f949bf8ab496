// Cards as plain text, for every place a reply leaves the window: the
// command line, the MCP thread text and IM chats. These texts are never
// translated.
#pragma once

#include "core/model/ui_cards/ui_card.h"

#include <string>
#include <string_view>

namespace mirvane::core {

// The reply with each usable card block replaced by the card's text, the
// pieces joined by a blank line. A reply without usable cards comes back
// byte for byte unchanged.
std::string ui_cards_to_plain_text(std::string_view reply);

// The plain text of one card (Markdown-flavoured: bold titles, lists, pipe
// tables).
std::string ui_card_to_text(const UiCard& card);

// A Markdown pipe table: header, separator, one line per row, each with as
// many cells as there are columns.
std::string table_to_markdown(const TableCardData& table);

// The table as CSV with a header line; cells with a comma, a quote or a line
// break are quoted.
std::string table_to_csv(const TableCardData& table);

}  // namespace mirvane::core
