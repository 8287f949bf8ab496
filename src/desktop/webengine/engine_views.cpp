#include "desktop/webengine/engine_views.h"

namespace mirvane::desktop {

const WebEngine& engine_views() {
  static constexpr WebEngine views{make_page_view, make_browser_view};
  return views;
}

}  // namespace mirvane::desktop
