/*
 * Builds the plan card as one column in a frame: a header row with the count of completed entries,
 * then one row per entry in the plan's order. The count is taken in a pass of its own because the
 * header is laid out before the entries are walked. Colours come from the view's palette, apart
 * from the fixed tone of completed entries.
 */
#include "desktop/conversation/plan_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "core/model/i18n/i18n.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* plan_row(const RowBuild& b, size_t index, const core::PlanItem& plan, QWidget* parent) {
  size_t done = 0;
  for (const auto& e : plan.entries) done += e.status == "completed" ? 1 : 0;
  QWidget* w = card_frame(parent);
  w->setProperty("card", "plan");
  auto* col = new QVBoxLayout(w);
  const QPalette& palette = b.view->palette();
  const QColor muted = palette.color(QPalette::PlaceholderText);
  col->addWidget(icons_row({row_icon_label(b, "list-todo", muted, nullptr),
                            plain(q(core::i18n_translate_fmt("Plan · {done}/{total}",
                                                             {{"done", std::to_string(done)},
                                                              {"total", std::to_string(plan.entries.size())}})),
                                  nullptr)},
                           w));
  for (size_t k = 0; k < plan.entries.size(); ++k) {
    const auto& e = plan.entries[k];
    const bool completed = e.status == "completed";
    const bool in_progress = e.status == "in_progress";
    // A status that is neither of the two known strings also gets the empty circle and the muted
    // tone.
    const char* name = completed ? "circle-check" : in_progress ? "circle-dot" : "circle";
    const QColor tone = completed ? QColor(0x16, 0xa3, 0x4a) : in_progress ? palette.color(QPalette::Link) : muted;
    QLabel* mark = row_icon_label(b, name, tone, nullptr);
    // Each row owns a block of 64 numbers, so entry 3 of row 2 is 2 * 64 + 3 = 131; entries 0 to
    // 63 stay in their row's block.
    mark->setObjectName(id("plan-entry-icon", index * 64 + k));
    mark->setProperty("icon", name);
    QLabel* text = plain(q(e.content), nullptr);
    if (completed) {
      // The label's own font is copied and changed, so its family and size stay as they were.
      QFont struck = text->font();
      struck.setStrikeOut(true);
      text->setFont(struck);
    }
    col->addWidget(icons_row({mark, text}, w));
  }
  return w;
}

}  // namespace mirvane::desktop
