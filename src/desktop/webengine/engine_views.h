// The web module's views on Qt WebEngine (desktop/webview/web_engine.h):
// the card page view, the browser view and the file preview's page view,
// with the web module's entry table of them. Nothing here calls the
// program's own code, so the module loads into any program of this build.
//
// UI thread only, with a QApplication.
#pragma once

#include "desktop/webview/web_engine.h"

#include <filesystem>
#include <string>

namespace mirvane::desktop {

// A card page view under `parent` at `url`, or null with why in `error`.
WebView* make_page_view(QWidget* parent, const std::string& url, WebView::MessageHandler on_message,
                        std::string& error);
// A browser view under `parent`, blank until its first load.
BrowserView* make_browser_view(QWidget* parent, std::string& error);
// A file preview's page view under `parent` showing `file`.
PagePreview* make_page_preview(QWidget* parent, const std::filesystem::path& file, PagePreview::LinkHandler on_link,
                               std::string& error);

// Both, as the module hands them out.
const WebEngine& engine_views();

}  // namespace mirvane::desktop
