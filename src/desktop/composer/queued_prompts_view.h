// The list of the shown thread's queued prompts ("pending-prompts"), at
// most 160 px high: per row the first three attachments as thumbnails (a
// picture, else a file glyph) and "+n" for the rest, the prompt's first
// line cut to one line, its state and the controls "retry-prompt",
// "steer-prompt" and "remove-prompt".
// Texts from outside (the prompts, the failure) are shown as plain text.
#pragma once

#include "desktop/composer/queued_prompts.h"
#include "desktop/kit/svg_image.h"

#include <QScrollArea>
#include <QString>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace mirvane::desktop {

class QueuedPromptsView : public QScrollArea {
  Q_OBJECT
 public:
  explicit QueuedPromptsView(SvgRenderCache& renders, QWidget* parent = nullptr);

  // Rebuilt only when the rows differ; hidden without rows.
  void show_rows(const std::vector<QueuedRow>& rows);

 Q_SIGNALS:
  void remove(QString turn_id);
  void retry(QString turn_id);
  void steer(QString turn_id);

 private:
  QWidget* make_row(const QueuedRow& row);
  QLabel* make_thumbnail(const std::filesystem::path& file, QWidget* parent);

  SvgRenderCache& renders_;
  std::vector<QueuedRow> rows_;
  QWidget* body_ = nullptr;
  QVBoxLayout* list_ = nullptr;
};

}  // namespace mirvane::desktop
