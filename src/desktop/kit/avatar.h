// Avatars of bots, projects and chats: a mascot picture, or the avatar text
// (an emoji, letters) on a disc coloured from a seed; and their animated
// form that waddles or bobs with the kit's avatar clock.
#pragma once

#include "desktop/kit/kit_context.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// The font size and text of an avatar text drawn centred in `box`: 0.58 x
// the box's width, smaller (down to 0.32 x) while the text's ink would
// reach past the disc, and cut with an ellipsis when even that is too wide.
void fit_avatar_text(QFont& font, QString& text, const QRectF& box);

// Paints the avatar into `box` (a square): a mascot picture, else the
// text centred at 0.58 x the size (fit_avatar_text) on a disc of
// avatar_disc_color(seed), written in `text_colour`. `tilt`: the mascot's
// tilted pose.
void paint_avatar(QPainter& p, KitContext& kit, std::string_view avatar, std::string_view seed, QRectF box,
                  bool dark, const QColor& text_colour, std::optional<int8_t> tilt = std::nullopt);

// The avatar painted by paint_avatar into a transparent px x px picture at
// `dpr`, for icons of buttons and menu items.
QPixmap avatar_pixmap(KitContext& kit, std::string_view avatar, std::string_view seed, int px, qreal dpr, bool dark,
                      const QColor& text_colour);

// A size x size avatar. A text that parse_mascot_avatar accepts shows the
// mascot framed closely (plain, in this dark mode); any other text is drawn
// centred at 0.58 x size on a round disc of avatar_disc_color(seed).
class AvatarWidget : public QWidget {
  Q_OBJECT

 public:
  AvatarWidget(KitContext& kit, std::string_view avatar, std::string_view seed, int size,
               bool dark, QWidget* parent = nullptr);
  bool is_mascot() const { return mascot_.has_value(); }
  // The disc's colour (text avatars).
  QColor disc_color() const { return disc_; }
  // Moves the drawing by (dx, dy) px and picks the mascot tilt; used by the
  // animated form.
  void set_pose(double dx, double dy, int8_t tilt);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  KitContext& kit_;
  std::optional<std::pair<const core::MascotAnimal*, const core::MascotColor*>> mascot_;
  QString text_;
  QColor disc_;
  std::string seed_;
  int size_;
  bool dark_;
  double dx_ = 0, dy_ = 0;
  int8_t tilt_ = 0;
  bool posed_ = false;
};

// The avatar in motion, in a box 4 px wider and 6 px taller: a mascot
// waddles (posed pictures tilted by mascot_waddle_pose), a text avatar
// bobs (the same hop and sway without tilt). `element_id` becomes the
// objectName.
class BusyAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  BusyAvatarWidget(KitContext& kit, std::string_view avatar, std::string_view seed, int size,
                   std::string_view element_id, bool dark, QWidget* parent = nullptr);
  ~BusyAvatarWidget() override;
  // Places the avatar for loop progress t.
  void show_frame(double t);
  AvatarWidget* avatar() const { return avatar_; }

 private:
  KitContext& kit_;
  AvatarWidget* avatar_;
};

// Sets the widget's opacity to t (0 to 1).
void fade_in_frame(QWidget* widget, double t);

}  // namespace mirvane::desktop
