/*
 * Shows web pages in a widget made of three objects that build on each other: an in-memory
 * profile, a page on that profile and a view that draws the page. An address meets
 * browser_may_show both in load(), for what the program asks, and in acceptNavigationRequest, for
 * where the page itself tries to go. Signals of the page end in changed(), which carries no data,
 * so a listener reads url(), title() and the history state back.
 */
#include "desktop/webengine/engine_views.h"

#include "desktop/webengine/web_page.h"
#include "desktop/webengine/web_settings.h"

#include <QVBoxLayout>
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
    // Replaces WebPage's one-page rule instead of adding to it, so allow_only has no effect on
    // this page and links may lead from site to site.
    return browser_may_show(url, is_main_frame);
  }
};

// The browser's QWebEngineView, its page and their profile.
class EngineBrowserView final : public BrowserView {
 public:
  explicit EngineBrowserView(QWidget* parent);
  ~EngineBrowserView() override;

  base::Status load(const std::string& url) override;
  void back() override { page_->triggerAction(QWebEnginePage::Back); }
  void forward() override { page_->triggerAction(QWebEnginePage::Forward); }
  void reload() override { page_->triggerAction(QWebEnginePage::Reload); }
  bool can_go_back() const override { return page_->history()->canGoBack(); }
  bool can_go_forward() const override { return page_->history()->canGoForward(); }
  std::string url() const override;
  std::string title() const override { return page_->title().toStdString(); }
  void focus_page() override { view_->setFocus(); }

 private:
  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
};

}  // namespace

BrowserView* make_browser_view(QWidget* parent, std::string& /*error*/) { return new EngineBrowserView(parent); }

EngineBrowserView::EngineBrowserView(QWidget* parent) : BrowserView(parent) {
  // Local storage is on here; it lives in the off-the-record profile and ends with it.
  QWebEngineProfile* profile = private_web_profile(this, true);

  page_ = new BrowserPage(profile, this);
  view_ = new QWebEngineView(this);
  view_->setObjectName("browser-web-view");
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  auto notify = [this] { changed(); };
  QObject::connect(page_, &QWebEnginePage::urlChanged, this, notify);
  QObject::connect(page_, &QWebEnginePage::titleChanged, this, notify);
  QObject::connect(page_, &QWebEnginePage::loadStarted, this, notify);
  QObject::connect(page_, &QWebEnginePage::loadFinished, this, notify);
}

// Left to Qt, the children would be deleted only after this body, and the profile, created first,
// might go before the page that uses it.
EngineBrowserView::~EngineBrowserView() {
  // What the page says as it goes reaches no one: the view is half gone.
  QObject::disconnect(page_, nullptr, this, nullptr);
  on_changed(nullptr);
  // The view goes before its page, the page before its profile.
  delete view_;
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
}

base::Status EngineBrowserView::load(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  // StrictMode keeps QUrl from repairing a malformed address. A bare "example.com" parses but has
  // no scheme, so browser_may_show refuses it and the page stays as it is.
  if (!target.isValid() || !browser_may_show(target, true)) return base::Error("not a web address: " + url);
  page_->load(target);
  return {};
}

std::string EngineBrowserView::url() const {
  const QUrl shown = page_->url();
  // A blank page counts as no address, so callers get an empty string for it.
  if (shown.isEmpty() || shown.toString() == "about:blank") return {};
  return shown.toString().toStdString();
}

}  // namespace mirvane::desktop
