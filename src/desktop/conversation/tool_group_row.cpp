/*
 * Draws a group from two results: tool_group_expansion says whether it is open and which calls
 * show, tool_group_summary gives the header's text. Clicks only report a choice through `choose`;
 * the row itself does not change, so the caller stores the choice and builds the row again with it
 * as `chosen`.
 */
#include "desktop/conversation/tool_group_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/conversation/tool_call_row.h"
#include "desktop/conversation/markdown_text.h"
#include "desktop/agent_icons/agent_icons.h"
#include "desktop/connectors/connector_logo.h"
#include "desktop/kit/notice_face.h"
#include "desktop/kit/picture_push_button.h"
#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/selectable_label.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/reply_shaping.h"
#include "desktop/conversation/tool_facts.h"
#include "desktop/conversation/tool_groups.h"
#include "desktop/conversation/tool_text.h"
#include "core/model/paths.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* tool_group_row(const RowBuild& b, const ToolGroupState& s, const std::vector<size_t>& group, bool running,
                        bool last_entry, QWidget* parent) {
  // The group must not be empty. Its first index names both the header and the "earlier" button.
  const size_t first = group.front();
  const GroupExpansion ex = tool_group_expansion(*s.items, group, s.chosen, running, last_entry);
  const ToolGroupSummary summary = tool_group_summary(*s.items, group);
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  QString text = q(summary.text);
  if (summary.failed > 0) {
    text += ' ' + q(core::i18n_translate_fmt("· {n} failed", {{"n", std::to_string(summary.failed)}}));
  }
  auto* header = new PicturePushButton(text, w);
  header->set_picture_ground(s.ground);
  header->setObjectName(id("tool-group", first));
  header->setFlat(true);
  if (b.take_keys) b.take_keys(header);
  // The state is captured as drawn, so a click asks for its opposite, and a second click before a
  // rebuild asks for the same again.
  QObject::connect(header, &QPushButton::clicked, header, [choose = s.choose, expanded = ex.expanded] {
    if (choose) choose(!expanded);
  });
  col->addWidget(header, 0, Qt::AlignLeft);
  if (ex.expanded) {
    // Steps are hidden only in a group that opened by itself, not in one the user opened.
    if (ex.hidden > 0) {
      auto* earlier = new PicturePushButton(q(earlier_steps_text(ex.hidden)), w);
      earlier->set_picture_ground(s.ground);
      earlier->setObjectName(id("tool-group-earlier", first));
      earlier->setFlat(true);
      if (b.take_keys) b.take_keys(earlier);
      QObject::connect(earlier, &QPushButton::clicked, earlier, [choose = s.choose] {
        // The group is already open, but a stored `true` replaces the automatic opening, and then
        // tool_group_expansion shows each visible step instead of the recent ones.
        if (choose) choose(true);
      });
      col->addWidget(earlier, 0, Qt::AlignLeft);
    }
    // `i` is an index into the chat's items, not a place in the group. `item` is called without a
    // check, so it must be set for an open group.
    for (size_t i : ex.shown) col->addWidget(s.item(i, w));
  }
  return w;
}

}  // namespace mirvane::desktop
