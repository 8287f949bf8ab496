// Small widget pieces of the Cloud Agent and Zari Bot tabs: a card frame
// that reports clicks on itself (not on its buttons), the masked secret
// input, the error box and notice row, a state dot, and kit icons.
#pragma once

#include "desktop/kit/kit_context.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string_view>

namespace mirvane::desktop {

// A bordered card; `clicked` runs for a click on the card itself. Clicks on
// the card's buttons stay with the buttons.
class ClickableCard : public QFrame {
 public:
  ClickableCard(QWidget* parent, std::function<void()> clicked);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> clicked_;
};

// A secret's input: masked, with a trailing show-or-hide toggle
// ("<name>-reveal"); it never copies or cuts its text and has no context
// menu, whether shown or hidden.
class SecretLineEdit : public QLineEdit {
 public:
  SecretLineEdit(KitContext* kit, const char* name, QWidget* parent);
  // Hides the text again (a new form).
  void conceal();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QAction* reveal_ = nullptr;
};

// A bordered card frame with a vertical layout.
QFrame* card_frame(QWidget* parent, const char* name);
// The error box of a tab: the text in the danger colour on its tint.
QLabel* error_box(QWidget* parent, const char* name);
// A round 8 px dot, coloured by `set_dot`.
QLabel* state_dot(QWidget* parent, const char* name);
void set_dot(QLabel* dot, const char* colour);
// The kit icon `icon` at `px`, in the label's text colour (nothing without
// a kit).
void set_icon(QPushButton* button, KitContext* kit, std::string_view icon, int px = 14);
// A square 38 px tile, corners rounded by 10 px, a 1 px border, in the
// colours of the app's icon tiles; its pixmap shows centred.
QLabel* icon_tile(QWidget* parent, const char* name);
// The Zari Bot tile: the agent icon of `zari_bot` at 24 px (the picture
// chosen for it in `kit`, else its built-in mark coloured for the theme), in
// the icon tile.
QLabel* zari_bot_logo(QWidget* parent, KitContext* kit);
// The cloud-agent service's logo: no logo image is shipped, so the globe
// icon at 22 px in the icon tile (empty without a kit).
QLabel* brindlow_logo(QWidget* parent, KitContext* kit);
QLabel* icon_label(QWidget* parent, KitContext* kit, std::string_view icon, int px, const QColor& colour);

inline constexpr const char* kSuccessColour = "#22a05a";
inline constexpr const char* kDangerColour = "#d0423a";
inline constexpr const char* kMutedColour = "rgba(128,128,128,0.9)";

}  // namespace mirvane::desktop
