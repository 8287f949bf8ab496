/*
 * Turns the token counts of a turn into labelled rows, and those rows into plain text. The card
 * builder decides which rows exist and where a new group starts; the text writer only follows the
 * sub and rule_above marks, so both forms keep the same grouping.
 */
#include "desktop/conversation/turn_usage.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "desktop/conversation/turn_labels.h"

#include <cmath>

namespace mirvane::desktop {
namespace {

UsageRow row(std::string_view label, std::string value, bool sub = false) {
  UsageRow r;
  r.label = std::string(core::i18n_translate(label));
  r.value = std::move(value);
  r.sub = sub;
  return r;
}

}  // namespace

UsageCard turn_usage_card(const zorbel::TurnUsage& usage,
                          const std::optional<core::ContextDrop>& drop) {
  using core::format_count_compact;
  UsageCard card;
  const uint64_t write = usage.cache_write.value_or(0);
  // The three counts are separate parts of the input. With 200 uncached, 700 read and 100 written,
  // Input shows 1000 and the read share is 70%.
  const uint64_t total = usage.input + usage.cache_read + write;
  card.rows.push_back(row("Input", format_count_compact(total)));
  // Without any cache figure this row would only repeat the Input row.
  if (usage.input != 0 && (usage.cache_read != 0 || write != 0)) {
    card.rows.push_back(row("Uncached", format_count_compact(usage.input), true));
  }
  if (usage.cache_read != 0) {
    // cache_read is not 0 here and is part of total, so the division has a nonzero divisor.
    const double share = static_cast<double>(usage.cache_read) / static_cast<double>(total) * 100.0;
    card.rows.push_back(row("Cache read", format_count_compact(usage.cache_read) + " (" +
                                              std::to_string(std::llround(share)) + "%)",
                            true));
  }
  if (write != 0) card.rows.push_back(row("Cache write", format_count_compact(write), true));
  card.rows.push_back(row("Output", format_count_compact(usage.output)));
  // The index where the optional group would begin: 2 with just Input and Output, 5 with the full
  // breakdown. The rule is set only if a row really landed there.
  const size_t second = card.rows.size();
  if (usage.requests) card.rows.push_back(row("Requests", std::to_string(*usage.requests)));
  if (usage.context) card.rows.push_back(row("Current context", format_count_compact(*usage.context)));
  if (card.rows.size() > second) card.rows[second].rule_above = true;
  if (drop) card.cache_miss = cache_miss_text(*drop);
  return card;
}

std::string usage_card_text(const UsageCard& card) {
  std::string out;
  for (const UsageRow& r : card.rows) {
    // A group's rule becomes a blank line in the text; the first row gets no break before it.
    if (!out.empty()) out += r.rule_above ? "\n\n" : "\n";
    if (r.sub) out += "    ";
    out += r.label + "  " + r.value;
  }
  if (!card.cache_miss.empty()) out += "\n\n" + card.cache_miss;
  return out;
}

}  // namespace mirvane::desktop
