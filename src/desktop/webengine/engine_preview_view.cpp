#include "desktop/webengine/engine_views.h"

#include "desktop/webengine/file_only_requests.h"
#include "desktop/webengine/web_page.h"
#include "desktop/webengine/web_settings.h"

#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace mirvane::desktop {

namespace {

// The preview's page: the card page's refusals, its top frame on the one
// file, frames inside it on blank pages only; a clicked link is handed on
// instead of followed.
class PreviewPage : public WebPage {
 public:
  PreviewPage(QWebEngineProfile* profile, QObject* parent, PagePreview::LinkHandler on_link)
      : WebPage(profile, parent), on_link_(std::move(on_link)) {}

  void drop_link_handler() { on_link_ = nullptr; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    if (!is_main_frame) {
      const QString text = url.toString();
      return text == "about:blank" || text == "about:srcdoc";
    }
    if (WebPage::acceptNavigationRequest(url, type, is_main_frame)) {
      // Its own fragments stay; a reload or the first load shows it.
      return true;
    }
    if (type == NavigationTypeLinkClicked && on_link_) on_link_(url.toString(QUrl::FullyEncoded).toStdString());
    return false;
  }

 private:
  PagePreview::LinkHandler on_link_;
};

class EnginePagePreview final : public PagePreview {
 public:
  EnginePagePreview(QWidget* parent, LinkHandler on_link);
  ~EnginePagePreview() override;

  base::Status show_file(const std::filesystem::path& file) override;

 private:
  FileOnlyRequests* requests_ = nullptr;
  QWebEngineView* view_ = nullptr;
  PreviewPage* page_ = nullptr;
};

EnginePagePreview::EnginePagePreview(QWidget* parent, LinkHandler on_link) : PagePreview(parent) {
  requests_ = new FileOnlyRequests();
  QWebEngineProfile* profile = preview_web_profile(this, requests_);
  // The rule goes after the profile that asks it.
  requests_->setParent(profile);
  page_ = new PreviewPage(profile, this, std::move(on_link));
  view_ = new QWebEngineView(this);
  view_->setObjectName("preview-web-view");
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setAcceptDrops(false);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
}

EnginePagePreview::~EnginePagePreview() {
  page_->drop_link_handler();
  // The view goes before its page, the page before its profile.
  delete view_;
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
}

base::Status EnginePagePreview::show_file(const std::filesystem::path& file) {
  if (!file.is_absolute()) return base::Error("not an absolute path: " + file.string());
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  requests_->allow_only(url);
  page_->allow_only(url);
  page_->load(url);
  return {};
}

}  // namespace

PagePreview* make_page_preview(QWidget* parent, const std::filesystem::path& file, PagePreview::LinkHandler on_link,
                               std::string& error) {
  if (!file.is_absolute()) {
    error = "not an absolute path: " + file.string();
    return nullptr;
  }
  auto* view = new EnginePagePreview(parent, std::move(on_link));
  (void)view->show_file(file);
  return view;
}

}  // namespace mirvane::desktop
