// The web module (mirvane-web.so beside the executable): Qt WebEngine, with
// Qt Quick and the rest it brings, loaded when the first web view is made
// rather than with the window. The module needs nothing of the program's
// own code, so any program of this build (the tests too) can load it.
//
// Chromium draws through an OpenGL context that shares with the windows'.
// Qt makes that shared context at start only when told to before the
// application exists, and it costs every window tens of megabytes of GL
// driver whether a page is ever shown; it is made here instead, before the
// module loads.
#pragma once

#include "base/result.h"
#include "desktop/webview/browser_view.h"
#include "desktop/webview/page_preview.h"
#include "desktop/webview/web_view.h"

#include <filesystem>
#include <string>

class QWidget;

namespace mirvane::desktop {

// What the module makes. Each returns an owned view under `parent`, or
// null with the reason in `error`.
struct WebEngine {
  WebView* (*page_view)(QWidget* parent, const std::string& url, WebView::MessageHandler on_message,
                        std::string& error);
  BrowserView* (*browser_view)(QWidget* parent, std::string& error);
  PagePreview* (*page_preview)(QWidget* parent, const std::filesystem::path& file, PagePreview::LinkHandler on_link,
                               std::string& error);
};

// The module's entry point that gives its views.
inline constexpr const char* kWebEngineEntry = "mirvane_web_engine";
using WebEngineEntry = const WebEngine* (*)();

// The module's views, loading it on the first call; the error names the
// file and why it cannot be used. Needs the QApplication. UI thread only.
base::Result<const WebEngine*> load_web_engine();

}  // namespace mirvane::desktop
