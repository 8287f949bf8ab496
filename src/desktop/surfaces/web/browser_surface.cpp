/*
 * Runs a browser tab whose stacked body shows one of three things: a notice, a local web view or
 * the device's remote view. Which one is current decides what the buttons act on, what the tab is
 * called and which address is reported, so code that switches the body calls sync_buttons()
 * afterwards. A typed address passes through navigate(), which hands it to the remote view, loads
 * it directly, or first asks for a tunnel and loads the answer. Because tunnel answers can come
 * late, generation_ marks the newest request and older answers are dropped.
 */
#include "desktop/surfaces/web/browser_surface.h"

#include "base/visible_text.h"
#include "core/links/browser_host/discovery.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/surfaces/browser_address.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"
#include "desktop/surfaces/web/remote_browser_view.h"
#include "desktop/webview/browser_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

constexpr int kButton = 28;

// "http://localhost:5173" of "http://localhost:5173/app?x".
std::string web_origin(const std::string& url) {
  // The result ends at the host or port with no trailing slash, which lets show_remote() match it
  // as a prefix and append the rest of an address to it.
  return QUrl(qstr(url)).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().toStdString();
}

}  // namespace

BrowserSurface::BrowserSurface(const SurfaceContext& context, BrowserDeps deps, KitContext& kit,
                               const BuiltTheme& theme)
    : device_(context.device), deps_(std::move(deps)), root_(std::make_unique<QWidget>()) {
  root_->setObjectName("browser-surface");
  const SurfaceFrame frame = surface_frame(root_.get(), theme, "browser-toolbar", 6, "browser-body");
  QWidget* bar = frame.bar;
  back_ = surface_icon_button(kit, theme, "browser-back", "chevron-left", "Back", kButton, bar);
  forward_ = surface_icon_button(kit, theme, "browser-forward", "chevron-right", "Forward", kButton, bar);
  reload_ = surface_icon_button(kit, theme, "browser-reload", "rotate-cw", "Reload", kButton, bar);
  address_ = new QLineEdit(bar);
  address_->setObjectName("browser-address");
  address_->setPlaceholderText(tr_text("Search or enter a URL"));
  address_->setClearButtonEnabled(true);
  open_local_ = surface_icon_button(kit, theme, "browser-open-local", "external-link", "Open in local browser",
                                    kButton, bar);
  remote_ = surface_icon_button(kit, theme, "browser-remote", "monitor", "Browse on the device", kButton, bar);
  remote_->setCheckable(true);
  frame.row->addWidget(back_);
  frame.row->addWidget(forward_);
  frame.row->addWidget(reload_);
  frame.row->addWidget(address_, 1);
  frame.row->addWidget(remote_);
  frame.row->addWidget(open_local_);
  body_ = frame.body;
  notice_ = surface_notice(core::i18n_translate("Enter a URL above, e.g. localhost:3000"), theme, body_);
  notice_->setObjectName("browser-notice");
  body_->addWidget(notice_);

  // Each connection has root_ as its context object, so Qt ends them all when root_ is destroyed
  // with the surface.
  QObject::connect(address_, &QLineEdit::returnPressed, root_.get(),
                   [this] { navigate(address_->text().toStdString()); });
  // The remote view gets the click only while it is on screen. While a notice covers both views,
  // sync_buttons() keeps this button disabled.
  QObject::connect(back_, &QToolButton::clicked, root_.get(), [this] {
    if (showing_remote())
      remote_view_->back();
    else if (view_)
      view_->back();
  });
  QObject::connect(forward_, &QToolButton::clicked, root_.get(), [this] {
    if (showing_remote())
      remote_view_->forward();
    else if (view_)
      view_->forward();
  });
  QObject::connect(reload_, &QToolButton::clicked, root_.get(), [this] {
    if (showing_remote())
      remote_view_->reload();
    else if (view_ && body_->currentWidget() == view_)
      view_->reload();
  });
  QObject::connect(open_local_, &QToolButton::clicked, root_.get(), [this] {
    const std::string shown = view_ ? view_->url() : std::string();
    if (is_web_url(shown) && deps_.open_external) deps_.open_external(shown);
  });
  // toggled also fires when code changes the check state, so the setChecked(false) in
  // set_context() closes the remote view through this same path.
  QObject::connect(remote_, &QToolButton::toggled, root_.get(), [this](bool on) { show_remote(on); });
  sync_buttons();
}

BrowserSurface::~BrowserSurface() {
  ++generation_;
  // Both views are children of body_. Deleting a child takes it out of its parent, so root_ does
  // not delete it a second time when it goes.
  delete remote_view_;
  remote_view_ = nullptr;
  delete view_;
  view_ = nullptr;
}

QWidget* BrowserSurface::widget() { return root_.get(); }

void BrowserSurface::set_context(const SurfaceContext& context) {
  // A remote view belongs to the device it was opened on, so it is closed before device_ changes.
  // A page in the local view stays as it is.
  if (context.device != device_) remote_->setChecked(false);
  device_ = context.device;
  sync_buttons();
}

// False while a remote view exists but a notice covers it, as during connecting or after the
// session has ended.
bool BrowserSurface::showing_remote() const { return remote_view_ && body_->currentWidget() == remote_view_; }

void BrowserSurface::show_remote(bool on) {
  if (!on) {
    // The local view was only hidden, so its page comes back as it was left, and the bar returns
    // to that page's address.
    delete remote_view_;
    remote_view_ = nullptr;
    if (view_) {
      body_->setCurrentWidget(view_);
      if (!view_->url().empty()) address_->setText(qstr(view_->url()));
    } else {
      show_notice(core::i18n_translate_owned("Enter a URL above, e.g. localhost:3000"));
    }
    tab_name_may_change();
    sync_buttons();
    return;
  }
  // One remote view at a time: to start a new session, the old view must first be removed with
  // show_remote(false), as navigate() does.
  if (remote_view_ || !device_ || !deps_.remote) return;
  // The device opens what the bar holds, its own localhost included; a
  // page shown through the tunnel is opened at the address it stands for.
  std::string bar = address_->text().toStdString();
  if (tunnelled_ && bar.starts_with(tunnelled_->first) &&
      (bar.size() == tunnelled_->first.size() || std::string_view("/?#").find(bar[tunnelled_->first.size()]) !=
                                                     std::string_view::npos))
    bar = tunnelled_->second + bar.substr(tunnelled_->first.size());
  std::optional<std::string> url = browser_address(bar);
  // A tunnel answer due for the local view changes nothing now.
  ++generation_;
  // The notice stays up until the remote view first reports a change; the callback below then
  // swaps the view in.
  show_notice(core::i18n_translate_owned("Connecting to the device's browser…"));
  remote_view_ = new RemoteBrowserView(deps_.remote, *device_, url, body_);
  body_->addWidget(remote_view_);
  RemoteBrowserView* shown = remote_view_;
  remote_view_->on_changed([this, shown] {
    if (body_->currentWidget() == notice_) body_->setCurrentWidget(shown);
    if (!address_->hasFocus() && !shown->url().empty()) address_->setText(qstr(shown->url()));
    tab_name_may_change();
    sync_buttons();
  });
  remote_view_->on_ended([this](const std::string& notice) { show_notice(notice); });
  sync_buttons();
}

void BrowserSurface::tab_name_may_change() {
  // Page changes that leave the name alone are not passed on. The new name is stored before the
  // host is told, so a nested call made while the host reacts does not report it again.
  if (auto name = tab_name(); name != last_name_) {
    last_name_ = std::move(name);
    if (deps_.host_events) deps_.host_events(TabNameChangedRequest{});
  }
}

void BrowserSurface::open_url(const std::string& url) { navigate(url); }

void BrowserSurface::refresh() {
  // The host refreshes its views after saves, git changes and switches of
  // thread or project; none of them changes a web page, and a reload would
  // lose what the user typed in it. Only the reload button reloads.
}

std::optional<std::string> BrowserSurface::notice() const {
  // The label keeps its last text while a page is shown, so the current widget decides whether
  // there is a notice, not the text.
  if (body_->currentWidget() != notice_) return std::nullopt;
  return notice_->text().toStdString();
}

void BrowserSurface::show_notice(const std::string& text) {
  set_surface_notice_text(notice_, text);
  // This only covers a page. The view beneath stays alive and can be shown again.
  body_->setCurrentWidget(notice_);
  sync_buttons();
}

void BrowserSurface::navigate(const std::string& typed) {
  const auto address = browser_address(typed);
  if (!address) {
    // Nothing but a web address opens here: the bar goes back to the page.
    address_->setText(view_ ? qstr(view_->url()) : QString());
    return;
  }
  address_->setText(qstr(*address));
  if (remote_view_ && !remote_view_->live()) {
    // An ended session starts afresh at the address.
    show_remote(false);
    // Set again because show_remote(false) may have put the local page's address in the bar, and
    // show_remote(true) opens what the bar holds. Calling show_remote() directly leaves the toggle
    // checked throughout.
    address_->setText(qstr(*address));
    show_remote(true);
    return;
  }
  if (remote_view_) {
    // The device opens the address itself, its localhost included.
    remote_view_->navigate(*address);
    remote_view_->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Counted even for addresses that load directly, so a tunnel answer still due for an earlier
  // address cannot replace the newer page.
  const std::uint64_t generation = ++generation_;
  // Only a loopback address in a device's context needs the tunnel, since there it means the
  // device's localhost and not this computer's.
  if (!device_ || !core::is_loopback_web_url(*address)) {
    load(*address);
    return;
  }
  if (!deps_.forward) {
    show_notice(core::i18n_translate_owned("Could not forward remote port"));
    return;
  }
  show_notice(core::i18n_translate_owned("Forwarding remote port…"));
  QPointer<QWidget> alive(root_.get());
  deps_.forward(*device_, *address, [this, alive, generation, asked = *address](base::Result<std::string> local) {
    // alive is tested first, because generation_ is read through this, which is gone once the
    // surface is. If a second address is typed before the first is answered, the first answer
    // carries 1 while generation_ is 2, and it is dropped.
    if (!alive || generation != generation_) return;
    if (!local.ok()) {
      show_notice(core::i18n_translate_owned("Could not forward remote port") + "\n" +
                  base::visible_text(local.error().full()));
      return;
    }
    // Only origins are kept, so the mapping still holds after the user follows links to other
    // paths on the same server.
    tunnelled_ = std::pair(web_origin(local.value()), web_origin(asked));
    load(local.value());
  });
}

void BrowserSurface::load(const std::string& url) {
  // Made once and reused for later addresses. If creation fails, view_ stays null and the next
  // load tries again.
  if (!view_) {
    auto made = BrowserView::create(body_);
    if (!made.ok()) {
      show_notice(core::i18n_translate_fmt("Could not create a web view: {err}", {{"err", made.error().full()}}));
      return;
    }
    // Ownership passes from the smart pointer to body_, the Qt parent; view_ is a plain pointer
    // from here on.
    view_ = made.value().release();
    body_->addWidget(view_);
    view_->on_changed([this] {
      // The bar follows the page unless the user is typing in it.
      if (!address_->hasFocus() && !view_->url().empty()) address_->setText(qstr(view_->url()));
      sync_buttons();
      tab_name_may_change();
    });
  }
  if (!view_->load(url).ok()) return;
  body_->setCurrentWidget(view_);
  // The page takes the keys after Enter, and the bar follows it.
  view_->focus_page();
  sync_buttons();
}

std::optional<std::string> BrowserSurface::page_url() const {
  if (showing_remote()) return remote_view_->url().empty() ? std::nullopt : std::optional(remote_view_->url());
  // A page hidden behind a notice does not count. For a tunnelled page the result is the local
  // address it was loaded from, not the device's.
  if (!view_ || body_->currentWidget() != view_ || view_->url().empty()) return std::nullopt;
  return view_->url();
}

std::optional<std::string> BrowserSurface::tab_name() const {
  const bool remote = showing_remote();
  if (!remote && (!view_ || body_->currentWidget() != view_)) return std::nullopt;
  const QString title = qstr(remote ? remote_view_->title() : view_->title());
  const QUrl url(qstr(remote ? remote_view_->url() : view_->url()));
  // A page without a title reports its address, with or without the
  // scheme, as its title.
  QString bare = url.toString(QUrl::RemoveScheme);
  if (bare.startsWith(QStringLiteral("//"))) bare = bare.mid(2);
  if (!title.trimmed().isEmpty() && title != url.toString() && title != bare) return title.toStdString();
  if (url.host().isEmpty()) return std::nullopt;
  std::string host = url.host().toStdString();
  if (url.port() >= 0) host += ":" + std::to_string(url.port());
  return host;
}

void BrowserSurface::sync_buttons() {
  // A server reached over SSH runs no browser service.
  remote_->setVisible(device_ && deps_.remote && !core::is_ssh_device_id(*device_));
  if (showing_remote()) {
    back_->setEnabled(remote_view_->can_go_back());
    forward_->setEnabled(remote_view_->can_go_forward());
    reload_->setEnabled(remote_view_->live());
    // The device's page is not this computer's to open.
    open_local_->setEnabled(false);
    return;
  }
  // With a notice on top this is false even if a page is loaded beneath, which disables all four
  // buttons.
  const bool page = view_ && body_->currentWidget() == view_;
  back_->setEnabled(page && view_->can_go_back());
  forward_->setEnabled(page && view_->can_go_forward());
  reload_->setEnabled(page);
  open_local_->setEnabled(page && is_web_url(view_->url()));
}

}  // namespace mirvane::desktop
