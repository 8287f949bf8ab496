// An embedded web view for pages the app writes itself (an agent's card
// page in the side area). The page runs locked down: a private
// off-the-record profile, no reading of local files besides the page
// itself, no navigation away from the loaded page, no new windows,
// downloads or permissions. The page talks to the app only through
// `window.ipc.postMessage(text)`; a text reaches the message handler only
// while the page has the user's transient activation (a click or key press
// just now), so a script cannot answer, copy or open links on its own.
//
// Qt WebEngine lives in the web module (web_engine.h), which the first
// view loads; the widget holds a QWebEngineView named "web-view".
//
// UI thread only.
#pragma once

#include "base/result.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace mirvane::desktop {

class WebView : public QWidget {
 public:
  using MessageHandler = std::function<void(const std::string& text)>;

  // A view under `parent` loading `url` (file://, http or https); each text
  // the page posts goes to `on_message`. Fails when the address is not one
  // of those or the web module cannot be loaded (the error says why).
  static base::Result<std::unique_ptr<WebView>> create(QWidget* parent, const std::string& url,
                                                       MessageHandler on_message);
  ~WebView() override = default;

  // Loads `url`, which becomes the one page this view may show; the same
  // URL again reloads it.
  virtual base::Status load(const std::string& url) = 0;

 protected:
  explicit WebView(QWidget* parent) : QWidget(parent) {}
};

}  // namespace mirvane::desktop
