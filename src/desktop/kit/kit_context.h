// What the kit's elements share across the application: the picture caches,
// the SVG render cache and the avatars' one animation clock. The
// application owns one and hands it to the views that build kit elements.
#pragma once

#include "desktop/kit/avatar_clock.h"
#include "desktop/kit/picture_caches.h"
#include "desktop/kit/svg_image.h"

namespace mirvane::desktop {

struct KitContext {
  MascotImageCache mascots;
  ConnectorIconCache connector_icons;
  SvgRenderCache renders;
  AvatarClock avatar_clock;
};

}  // namespace mirvane::desktop
