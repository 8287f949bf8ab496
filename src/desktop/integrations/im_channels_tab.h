// The Integrations page's IM Channels tab: the error and notice lines,
// "Loading…", the gateway card (state badge, hint, Refresh, the switch),
// and one row per IM account with its bind target menu, pairing button
// and disconnect confirmation; drawn from the Settings entity.
#pragma once

#include "desktop/integrations/integrations_views.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/settings.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvane::desktop {

class ImChannelsTab : public QWidget {
 public:
  // `state` is the hub mirror's state (the bind targets), null while the
  // mirror is gone.
  ImChannelsTab(Settings& settings, std::function<const MirrorState*()> state, QWidget* parent);
  void refresh();

 private:
  void add_row(QVBoxLayout* into, size_t i, const ImRowView& row, const std::vector<ImChannelTarget>& targets);

  Settings& settings_;
  std::function<const MirrorState*()> state_;
  QLabel* error_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* loading_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QWidget* rows_ = nullptr;
  std::string shown_;
};

}  // namespace mirvane::desktop
