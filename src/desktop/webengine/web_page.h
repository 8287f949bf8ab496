// The page behind a WebView: it keeps the view on the one page it was told
// to load, opens no windows, picks no files, and the object that receives
// the page's posted texts over the web channel.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

namespace mirvane::desktop {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent);

  // The page this view may show: the top frame navigates only to it (any
  // fragment of it included).
  void allow_only(const QUrl& url) { allowed_ = url.adjusted(QUrl::RemoveFragment); }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;

 private:
  QUrl allowed_;
};

// Registered on the channel; only the isolated script world can call it.
class PageBridge : public QObject {
  Q_OBJECT
 public:
  explicit PageBridge(std::function<void(const QString&)> on_text, QObject* parent)
      : QObject(parent), on_text_(std::move(on_text)) {}
  Q_INVOKABLE void post(const QString& text) {
    if (on_text_) on_text_(text);
  }

 private:
  std::function<void(const QString&)> on_text_;
};

}  // namespace mirvane::desktop
