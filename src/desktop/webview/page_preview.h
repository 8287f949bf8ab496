// The file preview's view of an HTML file: the page is shown as a document
// and does nothing. No script runs in it (not the page's, not ours), and
// it loads nothing but the one file it shows: every other request (web
// addresses, WebSockets, other local files, frames, images, style sheets,
// fonts) is blocked before it leaves, local content may reach neither the
// web nor other files, and there are no plugins, windows, downloads,
// permissions or DNS prefetching. Its profile is its own, off the record,
// with no cache.
//
// The page never moves: a click on one of its links goes to the link
// handler (the preview decides what it opens) and the page stays.
//
// Qt WebEngine lives in the web module (web_engine.h), which the first
// view loads; the widget holds a QWebEngineView named "preview-web-view".
//
// UI thread only.
#pragma once

#include "base/result.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace mirvane::desktop {

class PagePreview : public QWidget {
 public:
  // The absolute address of the clicked link (file:, http:, … as written).
  using LinkHandler = std::function<void(const std::string& url)>;

  // A view under `parent` showing the local HTML file `file` (an absolute
  // path). Fails when the path is not absolute or the web module cannot
  // be loaded (the error says why).
  static base::Result<std::unique_ptr<PagePreview>> create(QWidget* parent, const std::filesystem::path& file,
                                                           LinkHandler on_link);
  ~PagePreview() override = default;

  // Shows `file` instead (or again), which becomes the one file the view
  // may load.
  virtual base::Status show_file(const std::filesystem::path& file) = 0;

 protected:
  explicit PagePreview(QWidget* parent) : QWidget(parent) {}
};

}  // namespace mirvane::desktop
