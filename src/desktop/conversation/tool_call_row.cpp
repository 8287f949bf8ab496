#include "desktop/conversation/tool_call_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/tool_facts.h"
#include "desktop/conversation/tool_text.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSizePolicy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// The open row's box of code and output: as high as its text wrapped at
// the box's width, up to kOutputBoxHeight, past which it scrolls. Lines
// wrap, so it never scrolls sideways, and a text that fits shows whole
// with no scroll bar.
class ToolOutputBox : public QPlainTextEdit {
 public:
  static constexpr int kOutputBoxHeight = 260;

  explicit ToolOutputBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }

  // Lays the blocks out as the box does (leading included, wrapped at the
  // viewport's width less the document's margins) and stops once past the
  // cap, so a long output costs no more than a full box.
  int heightForWidth(int w) const override {
    const int frame = 2 * frameWidth();
    const qreal margin = document()->documentMargin();
    const qreal room = std::max<qreal>(1, w - frame - 2 * margin);
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    qreal height = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && height <= kOutputBoxHeight;
         block = block.next()) {
      QTextLayout layout(block.text(), font());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid() && height <= kOutputBoxHeight;
           line = layout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(room);
        height += line.height();
      }
      layout.endLayout();
    }
    // The margins above and below, and the pixel the box keeps free under
    // its last line before it calls for a scroll bar.
    const int whole = static_cast<int>(std::ceil(height + 2 * margin)) + frame + 1;
    return std::min(kOutputBoxHeight, whole);
  }

  QSize sizeHint() const override {
    const int w = width() > 0 ? width() : QPlainTextEdit::sizeHint().width();
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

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
    auto* box = new ToolOutputBox(w);
    box->setObjectName(id("tool-output", index));
    box->setFocusPolicy(Qt::ClickFocus);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    box->setPlainText(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    col->addWidget(box);
  }
  return w;
}

}  // namespace mirvane::desktop
