/*
 * Builds the browser widget and steers it. create() puts an off-the-record profile, a BrowserPage
 * and a QWebEngineView under one widget and sets page_ and view_, which the other methods use
 * without a test. An address is checked with browser_may_show in load() and again whenever the
 * page navigates.
 */
#include "desktop/webview/browser_view.h"

#include "desktop/webview/web_page.h"
#include "desktop/webview/web_settings.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace mirvane::desktop {

namespace {

// The card page's refusals (windows, files, permissions), with its own
// rule for where the top frame may go.
class BrowserPage : public WebPage {
 public:
  using WebPage::WebPage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    (void)type;
    // Answers without asking WebPage's own version, so the top frame may move between sites.
    return browser_may_show(url, is_main_frame);
  }
};

}  // namespace

bool browser_may_show(const QUrl& url, bool main_frame) {
  const QString scheme = url.scheme().toLower();
  // The host test turns away an address such as "http:/docs", which has the right scheme but names
  // no server.
  if ((scheme == "https" || scheme == "http") && !url.host().isEmpty()) return true;
  if (main_frame) return false;
  // The whole text is compared, so in a frame "about:blank" passes and "about:blank#x" does not.
  const QString text = url.toString();
  return text == "about:blank" || text == "about:srcdoc";
}

BrowserView::BrowserView(QWidget* parent) : QWidget(parent) {}

base::Result<std::unique_ptr<BrowserView>> BrowserView::create(QWidget* parent) {
  // Qt aborts the program when a widget is made without a QApplication. The cast gives null when
  // there is no application object or one of a lesser kind, and the caller gets an error instead.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return base::Error("no application window");
  std::unique_ptr<BrowserView> self(new BrowserView(parent));
  // No storage name: off the record, nothing kept on disk.
  auto* profile = new QWebEngineProfile(self.get());
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setSpellCheckEnabled(false);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, self.get(),
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
  lock_down_web_settings(profile->settings(), true);

  self->page_ = new BrowserPage(profile, self.get());
  self->view_ = new QWebEngineView(self.get());
  self->view_->setObjectName("browser-web-view");
  self->view_->setContextMenuPolicy(Qt::NoContextMenu);
  self->view_->setPage(self->page_);
  auto* layout = new QVBoxLayout(self.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(self->view_);
  BrowserView* raw = self.get();
  // Captures the plain pointer because `self` is moved out to the caller on return. The widget is
  // also the context object of the connections, so they end with it.
  auto changed = [raw] { Q_EMIT raw->changed(); };
  QObject::connect(self->page_, &QWebEnginePage::urlChanged, raw, changed);
  QObject::connect(self->page_, &QWebEnginePage::loadStarted, raw, changed);
  QObject::connect(self->page_, &QWebEnginePage::loadFinished, raw, changed);
  return self;
}

// Deleting by hand fixes the order; the profile is left to the widget's own clean-up of its
// children, which runs after this body.
BrowserView::~BrowserView() {
  // The view goes before its page, the page before its profile.
  delete view_;
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
}

base::Status BrowserView::load(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  // Checked as a top frame, so about:blank is refused here too. A refusal returns before the page
  // is touched, and the shown page and its history stay.
  if (!target.isValid() || !browser_may_show(target, true)) return base::Error("not a web address: " + url);
  page_->load(target);
  return {};
}

void BrowserView::back() { page_->triggerAction(QWebEnginePage::Back); }
void BrowserView::forward() { page_->triggerAction(QWebEnginePage::Forward); }
void BrowserView::reload() { page_->triggerAction(QWebEnginePage::Reload); }
bool BrowserView::can_go_back() const { return page_->history()->canGoBack(); }
bool BrowserView::can_go_forward() const { return page_->history()->canGoForward(); }

std::string BrowserView::url() const {
  const QUrl shown = page_->url();
  // A page that has loaded nothing and one on about:blank look the same to the caller: no address.
  if (shown.isEmpty() || shown.toString() == "about:blank") return {};
  return shown.toString().toStdString();
}

}  // namespace mirvane::desktop
