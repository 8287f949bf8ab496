#include "desktop/surfaces/views/generative_ui_view.h"

#include "core/model/i18n/i18n.h"
#include "core/model/ui_cards/map_settings.h"
#include "core/model/ui_cards/ui_cache_cleanup.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"
#include "desktop/webview/web_view.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

class QtPageView : public PageView {
 public:
  explicit QtPageView(std::unique_ptr<WebView> view) : view_(std::move(view)) {}
  void load(const std::string& url) override { (void)view_->load(url); }
  void set_visible(bool visible) override { view_->setVisible(visible); }
  WebView* widget() const { return view_.get(); }

 private:
  std::unique_ptr<WebView> view_;
};

WebView* web_widget(const GenerativeUiSurface& surface) {
  const auto* page = dynamic_cast<const QtPageView*>(surface.web_view());
  return page ? page->widget() : nullptr;
}

}  // namespace

GenerativeUiDeps qt_generative_ui_deps(const BuiltTheme& theme, std::function<void(const std::string&)> open_external) {
  GenerativeUiDeps deps;
  deps.dark = [&theme] { return theme.dark; };
  // Map pages load their tiles from the tile server the setting names.
  deps.page_options.tile_server = core::map_tile_server_setting();
  deps.create_view = [](const std::string& url, PageMessages messages) -> base::Result<std::unique_ptr<PageView>> {
    auto view = WebView::create(nullptr, url, std::move(messages));
    if (!view.ok()) return std::move(view).error();
    return std::unique_ptr<PageView>(std::make_unique<QtPageView>(std::move(view).value()));
  };
  deps.copy_text = [](const std::string& text) { QGuiApplication::clipboard()->setText(qstr(text)); };
  deps.open_external = std::move(open_external);
  deps.after = [](std::chrono::milliseconds delay, std::function<void()> step) {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(step));
  };
  deps.defer = [](std::function<void()> step) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
  };
  deps.cache_dir = core::ui_cache_dir();
  return deps;
}

QtGenerativeUiSurface::QtGenerativeUiSurface(std::uint64_t reply_target, std::string title, core::UiCard card,
                                             HostEvents host_events, GenerativeUiDeps deps, KitContext& kit,
                                             const BuiltTheme& theme)
    : GenerativeUiSurface(reply_target, std::move(title), std::move(card), std::move(host_events), std::move(deps)),
      view_(std::make_unique<GenerativeUiWidget>(*this, kit, theme)) {}

QtGenerativeUiSurface::~QtGenerativeUiSurface() { view_.reset(); }

QWidget* QtGenerativeUiSurface::widget() { return view_.get(); }

GenerativeUiWidget::GenerativeUiWidget(GenerativeUiSurface& surface, KitContext& kit, const BuiltTheme& theme)
    : surface_(surface), kit_(kit), theme_(theme) {
  setObjectName("generative-ui");
  setMinimumWidth(0);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("#generative-ui { background: %1; }")
                    .arg(css_color(theme_color(theme_, ThemeSlot::WindowBackground))));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName("genui-header");
  header->setFixedHeight(36);
  header->setAttribute(Qt::WA_StyledBackground);
  header->setStyleSheet(QString("#genui-header { background: %1; border-bottom: 1px solid %2; }")
                            .arg(css_color(theme_color(theme_, ThemeSlot::WindowBackground)),
                                 css_color(theme_color(theme_, ThemeSlot::Border))));
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(12, 0, 12, 0);
  hl->setSpacing(8);
  auto* icon = new QLabel(header);
  icon->setObjectName("genui-icon");
  icon->setPixmap(kit_icon_pixmap(kit_.renders, "layout-grid", theme_color(theme_, ThemeSlot::Accent), 14,
                                  devicePixelRatioF()));
  icon->setFixedSize(14, 14);
  hl->addWidget(icon);
  auto* title = new QLabel(header);
  title->setObjectName("genui-title");
  QFont f = title->font();
  f.setPixelSize(theme_.font_size);
  f.setWeight(QFont::Medium);
  title->setFont(f);
  title->setStyleSheet(QString("color: %1;").arg(css_color(theme_color(theme_, ThemeSlot::Text))));
  title->setText(title->fontMetrics().elidedText(qstr(surface_.title()), Qt::ElideRight, 400));
  title->setToolTip(qstr(surface_.title()));
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  hl->addWidget(title, 1);
  status_ = new QLabel(header);
  status_->setObjectName("genui-status");
  QColor success = theme_color(theme_, ThemeSlot::Success);
  QColor chip = success;
  chip.setAlphaF(success.alphaF() * 0.14f);
  QFont sf = status_->font();
  sf.setPixelSize(std::max(1, theme_.font_size * 4 / 5));
  status_->setFont(sf);
  status_->setStyleSheet(QString("QLabel { color: %1; background: %2; padding: 1px 6px; border-radius: %3px; }")
                             .arg(css_color(success), css_color(chip))
                             .arg(theme_.font_size * 3 / 8));
  status_->hide();
  hl->addWidget(status_);

  auto* right = new QHBoxLayout;
  right->setSpacing(4);
  copy_ = new QPushButton(header);
  copy_->setObjectName("genui-copy-html");
  copy_->setFlat(true);
  copy_->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 3px 8px; }"
                               "QPushButton:hover { background: %2; border-radius: %3px; }")
                           .arg(css_color(theme_color(theme_, ThemeSlot::Text)),
                                css_color(theme_color(theme_, ThemeSlot::SecondaryBackground)))
                           .arg(theme_.radius));
  connect(copy_, &QPushButton::clicked, this, [this] { surface_.copy_html(); });
  right->addWidget(copy_);
  auto* reload = surface_icon_button(kit_, theme_, "genui-reload", "refresh-cw", "Reload", 26, header);
  connect(reload, &QToolButton::clicked, this, [this] { surface_.reload(); });
  right->addWidget(reload);
  hl->addLayout(right);
  root->addWidget(header);

  auto* body = new QWidget(this);
  body->setObjectName("genui-body");
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  error_ = surface_notice("", theme_, body);
  error_->setObjectName("genui-error");
  error_->setContentsMargins(24, 24, 24, 24);
  error_->setStyleSheet(QString("color: %1;").arg(css_color(theme_color(theme_, ThemeSlot::Danger))));
  body_->addWidget(error_);
  empty_ = new QWidget(body);
  body_->addWidget(empty_, 1);
  root->addWidget(body, 1);

  copied_shown_ = !surface_.html_copied();
  built_ = true;
  changed_ = surface_.changed.connect([this] { sync(); });
  sync();
}

GenerativeUiWidget::~GenerativeUiWidget() {
  surface_.changed.disconnect(changed_);
  // The page's web view belongs to the surface, not to this widget.
  if (WebView* web = web_widget(surface_)) web->setParent(nullptr);
}

void GenerativeUiWidget::sync() {
  if (copied_shown_ != surface_.html_copied()) {
    copied_shown_ = surface_.html_copied();
    const QColor fg = theme_color(theme_, ThemeSlot::Text);
    copy_->setIcon(surface_icon(kit_, copied_shown_ ? "check" : "copy", fg, theme_.font_size));
    copy_->setText(tr_text(copied_shown_ ? "Copied" : "Copy HTML"));
  }
  if (const auto& status = surface_.status()) {
    status_->setText(qstr(*status));
    status_->show();
  } else {
    status_->hide();
  }
  WebView* web = web_widget(surface_);
  if (web && web->parentWidget() != body_->parentWidget()) {
    web->setParent(body_->parentWidget());
    body_->insertWidget(1, web, 1);
  }
  const bool failed = surface_.error().has_value();
  if (failed) set_surface_notice_text(error_, *surface_.error());
  error_->setVisible(failed);
  if (web) web->setVisible(!failed && surface_.active());
  empty_->setVisible(!failed && !web);
}

void GenerativeUiWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!built_) return;
  surface_.before_render();
  sync();
}

void GenerativeUiWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // (Style sheets set while the widget is built send these too.)
  if (built_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
    surface_.before_render();
    sync();
  }
}

}  // namespace mirvane::desktop
