/*
 * Holds a web engine page to one address and turns down what it asks of the desktop. Requests that
 * arrive as signals are refused by handlers connected in the constructor, those that arrive as
 * virtual calls by the overrides, so a subclass can replace the navigation rule and keep the other
 * refusals.
 */
#include "desktop/webengine/web_page.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace mirvane::desktop {

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Every permission a page may ask for is refused.
  connect(this, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
          });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this,
          [](QWebEngineFullScreenRequest request) { request.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  (void)type;
  if (is_main_frame) return !allowed_.isEmpty() && url.adjusted(QUrl::RemoveFragment) == allowed_;
  // Frames inside the page may show web pages, never local files.
  const QString scheme = url.scheme();
  return scheme == "https" || scheme == "http" || url.toString() == "about:blank" ||
         url.toString() == "about:srcdoc";
}

QWebEnginePage* WebPage::createWindow(WebWindowType type) {
  (void)type;
  // With no page to open in, a request for a new window or tab is dropped.
  return nullptr;
}

QStringList WebPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                 const QStringList& accepted_mime_types) {
  (void)mode;
  (void)old_files;
  (void)accepted_mime_types;
  // An empty list reads as a file dialog closed without a choice.
  return {};
}

}  // namespace mirvane::desktop
