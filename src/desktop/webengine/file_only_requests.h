// The request rule of the file preview's profile: the one local file the
// view shows, loaded as its top page, and the page's own data: pictures.
// Every other request (web addresses, WebSockets, other files, frames,
// sub-resources of any scheme) is blocked before it is made.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace mirvane::desktop {

class FileOnlyRequests final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  // The file that may load as the top page from now on.
  void allow_only(const QUrl& file) { allowed_ = file; }
  // Whether `url` loading as a resource of `type` passes.
  bool allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const;

  // Qt 6 calls it on the UI thread.
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QUrl allowed_;
};

}  // namespace mirvane::desktop
