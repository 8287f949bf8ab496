// Every agent's picture as every view of the desktop draws it: the picture
// the user chose for the agent (AgentPictures), filling a rounded square
// (corner radius 0.22 x size) scaled to cover it, else the built-in icon.
// A chosen picture is decoded once per (path, device size) off the UI
// thread; until then, and when it cannot be read, the built-in icon shows.
// UI thread only.
#pragma once

#include "desktop/kit/agent_pictures.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPixmap>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace mirvane::desktop {

// The picture at `path` scaled to cover a side x side square, cropped to
// its middle; a null image when it cannot be read within Qt's allocation
// limit. Blocking.
QImage decode_agent_picture(const std::filesystem::path& path, int side);

class AgentIcons : public QObject {
  Q_OBJECT
 public:
  AgentIcons(AgentPictures& pictures, SvgRenderCache& renders, QObject* parent = nullptr);

  QPixmap icon(std::string_view agent, int px, bool dark, qreal dpr, const QColor& muted);
  // The picture at `path` drawn as a chosen agent picture is; the agent's
  // built-in icon while it is decoded and when it cannot be read.
  QPixmap picture(const std::filesystem::path& path, std::string_view agent, int px, bool dark, qreal dpr,
                  const QColor& muted);

 Q_SIGNALS:
  // A chosen picture is decoded: the views draw again.
  void picture_ready();

 private:
  AgentPictures& pictures_;
  SvgRenderCache& renders_;
  // None while decoding; a null image for a picture that does not read.
  std::map<std::pair<std::filesystem::path, int>, std::optional<QImage>> decoded_;
};

// The kit's one AgentIcons, over its chosen pictures and renders: every view
// given that kit draws through it, so a picture is decoded once for all.
AgentIcons& shared_agent_icons(KitContext& kit);

// A fixed px x px plain-text label named "agent-icon" holding `icons`' picture of
// `agent`; it draws itself again when a chosen picture is decoded.
QLabel* agent_icon_label(AgentIcons& icons, std::string_view agent, int px, bool dark, qreal dpr, const QColor& muted,
                         QWidget* parent = nullptr);

}  // namespace mirvane::desktop
