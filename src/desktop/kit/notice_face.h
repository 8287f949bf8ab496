// A notice drawn in place of a view's content: an icon in the muted text
// colour, a title and an optional second line, centred, 8 px apart with
// 24 px at each side. The full form fills its place, centred from top to
// bottom with 64 px below, on the window's background; the compact form
// hangs 48 px below the top with no background of its own. UI thread only.
#pragma once

#include "desktop/kit/svg_image.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace mirvane::desktop {

class NoticeFace : public QWidget {
 public:
  NoticeFace(bool compact, QWidget* parent);

  // `icon` names a kit icon ("monitor"); no `detail`: no second line.
  void show_notice(const std::string& icon, const std::string& title, const std::optional<std::string>& detail);
  QLabel* title() const { return title_; }
  QLabel* detail() const { return detail_; }
  const std::string& icon_name() const { return icon_name_; }

 protected:
  // A new palette draws the icon in the new muted colour.
  void changeEvent(QEvent* event) override;

 private:
  void draw_icon();

  bool compact_;
  SvgRenderCache renders_;
  std::string icon_name_;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* detail_ = nullptr;
};

}  // namespace mirvane::desktop
