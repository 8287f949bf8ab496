// The web module's entry point (desktop/webview/web_engine.h): Qt WebEngine
// with the card page and browser views, loaded by the window when it makes
// its first web view.
#include "desktop/webengine/engine_views.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) const mirvane::desktop::WebEngine* mirvane_web_engine() {
  return &mirvane::desktop::engine_views();
}

static_assert(std::is_same_v<decltype(&mirvane_web_engine), mirvane::desktop::WebEngineEntry>);
