// The rows of tool calls: one call with its command and output, and a
// group of calls folded under its summary.

#include "desktop/conversation/conversation_view.h"
#include "desktop/conversation/transcript_widgets.h"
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

std::optional<std::filesystem::path> ConversationView::tool_root() const {
  if (remote_) return project_;
  return activity_.folder ? activity_.folder : project_;
}

QWidget* ConversationView::make_tool(size_t index, QWidget* parent) {
  const core::ToolItem& tool = *rows_.items()[index].get<core::ToolItem>();
  const std::optional<std::filesystem::path> root = tool_root();
  const bool finished = tool.status != core::ToolStatus::Running;
  const std::optional<std::string_view> detail =
      tool.detail ? std::optional<std::string_view>(*tool.detail) : std::nullopt;
  const ToolItemText t = tool_item_text(tool.title, detail, finished, root);
  QString text = q(t.text);
  if (tool.status == core::ToolStatus::Failed) {
    const bool run = split_tool_title(tool.title, detail).label == "Run";
    text += QStringLiteral("  ") + q(core::i18n_translate(run ? "non-zero exit" : "failed"));
  }
  const ToolFacts facts = tool_facts(tool, root);
  const bool open = facts.expandable && expanded_.count(index) > 0;
  QLabel* header = nullptr;
  if (facts.expandable) {
    header = new ClickLabel(text, [this, index] {
      if (!expanded_.erase(index)) expanded_.insert(index);
      refresh();
    }, parent);
  } else if (facts.file) {
    const QString path = QString::fromStdString(facts.file->string());
    const QString device = q(machine_.value_or(""));
    header = new ClickLabel(text, [this, path, device] { Q_EMIT open_file(path, device); }, parent);
  } else {
    header = plain(text, parent, false);
  }
  header->setObjectName(id("tool", index));
  header->setProperty("expanded", open);
  const QColor muted = palette().color(QPalette::PlaceholderText);
  QWidget* line = icon_row({icon_label(t.icon, muted, nullptr), header,
                            tool.status == core::ToolStatus::Running ? spinner(nullptr) : nullptr},
                           parent);
  if (!open) return line;
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  line->setParent(w);
  col->addWidget(line);
  std::string body;
  if (facts.code) body = std::string(output_tail(*facts.code, kOutputBoxBytes));
  if (tool.output && !base::trim_unicode_space(*tool.output).empty()) {
    if (!body.empty()) body += "\n\n";
    body += output_tail(*tool.output, kOutputBoxBytes);
  }
  if (!body.empty()) {
    auto* box = new QPlainTextEdit(w);
    box->setObjectName(id("tool-output", index));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFocusPolicy(Qt::ClickFocus);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    box->setFixedHeight(std::min(320, box->fontMetrics().lineSpacing() *
                                          static_cast<int>(std::min<int64_t>(box->blockCount(), 24)) +
                                          16));
    col->addWidget(box);
  }
  return w;
}

QWidget* ConversationView::make_group(const std::vector<size_t>& group, bool running,
                                      bool last_entry, QWidget* parent) {
  const size_t first = group.front();
  auto stored = group_expanded_.find(first);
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
      connect(earlier, &QPushButton::clicked, this, [this, first] {
        group_expanded_[first] = true;
        refresh();
      });
      col->addWidget(earlier, 0, Qt::AlignLeft);
    }
    for (size_t i : ex.shown) col->addWidget(make_item(i, false, w));
  }
  return w;
}

}  // namespace mirvane::desktop
