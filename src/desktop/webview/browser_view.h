// The side area's web browser view: http and https pages only. It runs in
// an off-the-record profile of its own (cookies and cache in memory,
// nothing on disk); no page moves it or one of its frames to another
// scheme (file, data, javascript, custom handlers), opens a window, picks
// a local file, downloads, or gets a permission.
//
// UI thread only.
#pragma once

#include "base/result.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <string>

class QWebEngineView;

namespace mirvane::desktop {

class WebPage;

class BrowserView : public QWidget {
  Q_OBJECT
 public:
  static base::Result<std::unique_ptr<BrowserView>> create(QWidget* parent);
  ~BrowserView() override;

  // Loads an http(s) address; any other is refused and nothing changes.
  base::Status load(const std::string& url);
  void back();
  void forward();
  void reload();
  bool can_go_back() const;
  bool can_go_forward() const;
  // The address shown now (empty before the first load).
  std::string url() const;

  QWebEngineView* engine_view() const { return view_; }

 Q_SIGNALS:
  // The shown address or the history changed, or a load began or ended.
  void changed();

 private:
  explicit BrowserView(QWidget* parent);

  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
};

// Whether a browser page may show `url` in a frame: http and https, and
// the blank pages frames start from (about:blank, about:srcdoc) in frames.
bool browser_may_show(const QUrl& url, bool main_frame);

}  // namespace mirvane::desktop
