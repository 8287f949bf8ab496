// The rows of tool calls as the view folds them: one call (drawn by
// tool_call_row.h) with its kept fold, and a group of calls folded under
// its summary.

#include "desktop/conversation/conversation_view.h"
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

// For a remote thread the activity's folder is not consulted. Otherwise that folder wins when it
// is set, with the project as the fallback; the result can be empty when neither is known.
std::optional<std::filesystem::path> ConversationView::tool_root() const {
  if (remote_) return project_;
  return activity_.folder ? activity_.folder : project_;
}

// The item at `index` must hold a ToolItem, because the pointer is dereferenced unchecked. The
// open state lives in `expanded_` under the item index, not in the widget, so it outlasts the row
// being built again.
QWidget* ConversationView::make_tool(size_t index, QWidget* parent) {
  const bool open = expanded_.count(index) > 0;
  return tool_row(row_build(), index, *rows_.items()[index].get<core::ToolItem>(), open,
                  [this, index] {
                    // `erase` returns 0 when the index was absent, so this one line toggles: open
                    // becomes closed, closed becomes open.
                    if (!expanded_.erase(index)) expanded_.insert(index);
                    refresh();
                  },
                  parent);
}

// `group` must not be empty. Its first index is the key for the stored choice, so the choice still
// applies when later calls join the end of the group.
QWidget* ConversationView::make_group(const std::vector<size_t>& group, bool running,
                                      bool last_entry, QWidget* parent) {
  const size_t first = group.front();
  auto stored = group_expanded_.find(first);
  // No map entry means the user has not chosen, which differs from a stored false:
  // `tool_group_expansion` then decides from the running state and the position.
  const GroupExpansion ex = tool_group_expansion(
      rows_.items(), group, stored == group_expanded_.end() ? std::nullopt : std::optional(stored->second),
      running, last_entry);
  const ToolGroupSummary summary = tool_group_summary(rows_.items(), group);
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  QString text = q(summary.text);
  if (summary.failed > 0) {
    text += ' ' + q(core::i18n_translate_fmt("· {n} failed", {{"n", std::to_string(summary.failed)}}));
  }
  auto* header = new PicturePushButton(text, w);
  header->set_picture_ground(list_->viewport());
  header->setObjectName(id("tool-group", first));
  header->setFlat(true);
  take_keys(header);
  // The lambda copies the state as drawn, so a click stores its opposite even where that state was
  // a default and nothing had been stored yet.
  connect(header, &QPushButton::clicked, this, [this, first, expanded = ex.expanded] {
    group_expanded_[first] = !expanded;
    refresh();
  });
  col->addWidget(header, 0, Qt::AlignLeft);
  if (ex.expanded) {
    if (ex.hidden > 0) {
      auto* earlier = new PicturePushButton(q(earlier_steps_text(ex.hidden)), w);
      earlier->set_picture_ground(list_->viewport());
      earlier->setObjectName(id("tool-group-earlier", first));
      earlier->setFlat(true);
      take_keys(earlier);
      // Storing true moves the group from the default view of recent steps to the full one, after
      // which no steps are held back and this button is not built.
      connect(earlier, &QPushButton::clicked, this, [this, first] {
        group_expanded_[first] = true;
        refresh();
      });
      col->addWidget(earlier, 0, Qt::AlignLeft);
    }
    // `shown` may skip indices, as a running early step is kept while its neighbours are hidden.
    for (size_t i : ex.shown) col->addWidget(make_item(i, false, w));
  }
  return w;
}

}  // namespace mirvane::desktop
