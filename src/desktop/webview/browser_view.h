// The side area's web browser view: http and https pages only. It runs in
// an off-the-record profile of its own (cookies and cache in memory,
// nothing on disk); no page moves it or one of its frames to another
// scheme (file, data, javascript, custom handlers), opens a window, picks
// a local file, downloads, or gets a permission.
//
// Qt WebEngine lives in the web module (web_engine.h), which the first
// view loads; the widget holds a QWebEngineView named "browser-web-view".
//
// UI thread only.
#pragma once

#include "base/result.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace mirvane::desktop {

class BrowserView : public QWidget {
 public:
  // Fails when the web module cannot be loaded (the error says why).
  static base::Result<std::unique_ptr<BrowserView>> create(QWidget* parent);
  ~BrowserView() override = default;

  // Loads an http(s) address; any other is refused and nothing changes.
  virtual base::Status load(const std::string& url) = 0;
  virtual void back() = 0;
  virtual void forward() = 0;
  virtual void reload() = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  // The address shown now (empty before the first load).
  virtual std::string url() const = 0;
  // The page's title (empty while it has none).
  virtual std::string title() const = 0;
  // Gives the keyboard to the page.
  virtual void focus_page() = 0;
  // Called when the shown address, the title or the history changes, or a
  // load begins or ends. Replaces the one set before.
  void on_changed(std::function<void()> changed) { changed_ = std::move(changed); }

 protected:
  explicit BrowserView(QWidget* parent) : QWidget(parent) {}
  void changed() {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

// Whether a browser page may show `url` in a frame: http and https, and
// the blank pages frames start from (about:blank, about:srcdoc) in frames.
bool browser_may_show(const QUrl& url, bool main_frame);

}  // namespace mirvane::desktop
