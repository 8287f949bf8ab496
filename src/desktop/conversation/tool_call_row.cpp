#include "desktop/conversation/tool_call_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_facts.h"
#include "desktop/conversation/tool_text.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <utility>

namespace mirvane::desktop {

using namespace transcript_widgets;

QWidget* tool_row(const RowBuild& b, size_t index, const core::ToolItem& tool, bool expanded,
                  std::function<void()> toggle, QWidget* parent) {
  const std::optional<std::filesystem::path>& root = b.folder;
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
  const bool open = facts.expandable && expanded;
  QLabel* header = nullptr;
  if (facts.expandable) {
    header = new ClickLabel(
        text,
        [toggle = std::move(toggle)] {
          if (toggle) toggle();
        },
        parent);
  } else if (facts.file) {
    const QString path = QString::fromStdString(facts.file->string());
    header = new ClickLabel(
        text,
        [open_file = b.open_file, path, device = b.device] {
          if (open_file) open_file(path, device);
        },
        parent);
  } else {
    header = plain(text, parent, false);
  }
  header->setObjectName(id("tool", index));
  header->setProperty("expanded", open);
  const QColor muted = b.view->palette().color(QPalette::PlaceholderText);
  QWidget* line = icons_row({row_icon_label(b, t.icon, muted, nullptr), header,
                             tool.status == core::ToolStatus::Running ? row_spinner(b, nullptr) : nullptr},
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

}  // namespace mirvane::desktop
