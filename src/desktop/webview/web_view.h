// An embedded web view for pages the app writes itself (an agent's card
// page in the side area). The page runs locked down: a private
// off-the-record profile, no reading of local files besides the page
// itself, no navigation away from the loaded page, no new windows,
// downloads or permissions. The page talks to the app only through
// `window.ipc.postMessage(text)`; a text reaches the message handler only
// while the page has the user's transient activation (a click or key press
// just now), so a script cannot answer, copy or open links on its own.
//
// UI thread only.
#pragma once

#include "base/result.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QWebEngineView;

namespace mirvane::desktop {

class WebPage;

class WebView : public QWidget {
  Q_OBJECT
 public:
  using MessageHandler = std::function<void(const std::string& text)>;

  // A view under `parent` loading `url` (file://, http or https); each text
  // the page posts goes to `on_message`.
  static base::Result<std::unique_ptr<WebView>> create(QWidget* parent, const std::string& url,
                                                       MessageHandler on_message);
  ~WebView() override;

  // Loads `url`, which becomes the one page this view may show; the same
  // URL again reloads it.
  base::Status load(const std::string& url);

  QWebEngineView* engine_view() const { return view_; }
  WebPage* page() const { return page_; }

 private:
  WebView(QWidget* parent, MessageHandler on_message);

  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
  MessageHandler on_message_;
};

}  // namespace mirvane::desktop
