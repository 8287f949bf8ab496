// The group-chat mention list under the text area ("mention-list"): one
// row per target ("mention-<i>") with its 20 px picture (the at sign on a
// round badge for everyone, a bot's avatar), the highlighted one marked; a
// click on a row chooses it as Enter does.
#pragma once

#include "desktop/composer/mentions.h"
#include "desktop/kit/kit_context.h"

#include <QFrame>

#include <vector>

namespace mirvane::desktop {

class MentionListView : public QFrame {
  Q_OBJECT
 public:
  MentionListView(KitContext& kit, QWidget* parent = nullptr);
  // Hidden for an empty list.
  void show_entries(const std::vector<MentionEntry>& entries, size_t highlighted);
  const std::vector<MentionEntry>& entries() const { return entries_; }

 Q_SIGNALS:
  void chosen(int index);

 private:
  KitContext& kit_;
  std::vector<MentionEntry> entries_;
  size_t highlighted_ = 0;
  bool built_ = false;
};

}  // namespace mirvane::desktop
