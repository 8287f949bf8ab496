/*
 * Hands out one constant table of the three view factories, shared by every caller.
 */
#include "desktop/webengine/engine_views.h"

namespace mirvane::desktop {

const WebEngine& engine_views() {
  static constexpr WebEngine views{make_page_view, make_browser_view, make_page_preview};
  return views;
}

}  // namespace mirvane::desktop
