// The agents area of the composer's toolbar, in plain chats only:
// "Detecting agents…", the "agents-error-button" ("Agents unavailable")
// whose card shows the detection's error and "Try again" ("agents-retry"),
// or the "install-agents" / "enable-agents" button that leads to the
// agent settings. Empty while an agent is chosen.
#pragma once

#include "desktop/composer/composer_model.h"
#include "desktop/kit/svg_image.h"

#include <QWidget>

#include <string>

class QToolButton;

namespace mirvane::desktop {

class PictureLabel;

class AgentsAreaView : public QWidget {
  Q_OBJECT
 public:
  AgentsAreaView(SvgRenderCache& renders, QWidget* parent = nullptr);
  void show_state(AgentsArea area, const std::string& error);
  // The widget whose background fills everything under the area, on which
  // its "Detecting agents…" text paints from a kept picture; null: none
  // (painted directly). Not owned.
  void set_picture_ground(QWidget* ground);
  // The error card, while open.
  QWidget* card() const { return card_; }

 Q_SIGNALS:
  void open_agent_settings();
  void retry();

 private:
  void open_card();
  // Shows or hides one of the buttons, drawing its icon the first time it
  // shows.
  void show_button(QToolButton* button, bool shown);

  SvgRenderCache& renders_;
  PictureLabel* detecting_ = nullptr;
  QToolButton* error_ = nullptr;
  QToolButton* install_ = nullptr;
  QToolButton* enable_ = nullptr;
  QWidget* card_ = nullptr;
  std::string error_text_;
};

}  // namespace mirvane::desktop
