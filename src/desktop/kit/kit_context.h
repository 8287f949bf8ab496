// What the kit's elements share across the application: the picture caches,
// the SVG render cache, the avatars' one animation clock and the pictures
// users chose for their agents (one memo, so a picture stored in Settings
// shows in every composer) with the one drawer of agents' icons every view
// shares. The application owns one and hands it to the views that build
// kit elements.
#pragma once

#include "core/model/paths.h"
#include "desktop/kit/agent_pictures.h"
#include "desktop/kit/avatar_clock.h"
#include "desktop/kit/picture_caches.h"
#include "desktop/kit/svg_image.h"

#include <QObject>

#include <memory>

namespace mirvane::desktop {

struct KitContext {
  MascotImageCache mascots;
  ConnectorIconCache connector_icons;
  SvgRenderCache renders;
  AvatarClock avatar_clock;
  AgentPictures agent_pictures{core::app_home_dir() / "agent-icons"};
  // The AgentIcons over these pictures and renders, made on first use by
  // shared_agent_icons (desktop/agent_icons); last, so it goes first.
  std::unique_ptr<QObject> agent_icons;
};

}  // namespace mirvane::desktop
