/*
 * Shows a card as an HTML page in a web view and acts on the messages the page posts. The card is
 * rendered for the current light or dark look, written to the cache folder and loaded by file URL;
 * a failure on the way leaves its text in error_. Posted texts are decoded and become a copy, an
 * opened link or a message to the reply thread. Deferred and timed callbacks reach the surface
 * through the shared cell self_, which the destructor nulls, so they do nothing once it is gone.
 */
#include "desktop/surfaces/generative_ui_surface.h"

#include "base/files.h"
#include "core/model/i18n/i18n.h"
#include "core/model/white_space.h"
#include "desktop/surfaces/generative_ui_page.h"

#include <utility>

namespace mirvane::desktop {

namespace {

// Not translated: it names a fault of the app, not of the user's input.
constexpr std::string_view kBuildFailed = "Failed to build Generative UI HTML";

// Limits what a page can have opened outside the app to web links; a file: or mailto: URL is
// ignored.
bool is_http_link(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

GenerativeUiSurface::GenerativeUiSurface(std::uint64_t reply_target, std::string title, core::UiCard card,
                                         HostEvents host_events, GenerativeUiDeps deps)
    : deps_(std::move(deps)),
      card_(std::move(card)),
      title_(std::move(title)),
      reply_target_(reply_target),
      host_events_(std::move(host_events)),
      self_(std::make_shared<GenerativeUiSurface*>(this)) {
  dark_ = deps_.dark && deps_.dark();
  // self_ is already set by the initialisers, which matters because rebuild_page gives it to the
  // view's message callback.
  rebuild_page(true);
}

GenerativeUiSurface::~GenerativeUiSurface() {
  *self_ = nullptr;
  // The view goes first: nothing it posts on the way out reaches a
  // half-destroyed surface.
  web_view_.reset();
}

core::UiCard GenerativeUiSurface::blank_card() {
  core::WidgetCardData widget;
  widget.title = blank_title();
  widget.html = "<p>Ready.</p>";
  core::UiCard card;
  card.value = std::move(widget);
  return card;
}

std::string GenerativeUiSurface::blank_title() { return core::i18n_translate_owned("Interactive GUI"); }

void GenerativeUiSurface::set_active(bool active) {
  active_ = active;
  sync_visibility();
  changed.notify();
}

bool GenerativeUiSurface::build_failed() {
  error_ = std::string(kBuildFailed);
  return false;
}

// Renders, stores and loads the page. Without force, it does nothing when a view exists and the
// look is unchanged. The first success creates the view, and later ones load the new page into
// that same view.
void GenerativeUiSurface::rebuild_page(bool force) {
  const bool dark = deps_.dark && deps_.dark();
  if (!force && web_view_ && dark == dark_) return;
  dark_ = dark;
  auto page = core::ui_card_html_page(card_, dark_, deps_.page_options);
  if (!page) {
    build_failed();
    return;
  }
  // Kept before the file is written, so copy_html has the page even if storing it fails.
  html_ = std::move(*page);
  if (!base::create_private_dir(deps_.cache_dir).ok()) {
    build_failed();
    return;
  }
  // The name comes from the content, so rebuilding an unchanged page writes to the same file.
  const std::filesystem::path path = deps_.cache_dir / generative_ui_page_name(html_);
  if (!base::write_file_atomic(path, html_).ok()) {
    build_failed();
    return;
  }
  page_path_ = path;
  const auto url = file_url_of(path);
  if (!url) {
    build_failed();
    return;
  }
  if (web_view_) {
    web_view_->load(*url);
    error_.reset();
    return;
  }
  if (!deps_.create_view) {
    error_ = core::i18n_translate_fmt("Could not create a web view: {err}", {{"err", "no web view in this build"}});
    return;
  }
  // The view only hands each posted text on; it is read on the UI thread
  // once the current update is done, while this surface still exists.
  std::weak_ptr<GenerativeUiSurface*> weak = self_;
  // Copied so that the message callback need not touch the surface to find it.
  auto defer = deps_.defer;
  PageMessages messages = [weak, defer](const std::string& text) {
    auto take = [weak, text] {
      if (auto self = weak.lock(); self && *self) (*self)->take_message(text);
    };
    if (defer) defer(std::move(take));
    else take();
  };
  auto view = deps_.create_view(*url, std::move(messages));
  if (!view.ok()) {
    error_ = core::i18n_translate_fmt("Could not create a web view: {err}", {{"err", view.error().full()}});
    return;
  }
  web_view_ = std::move(view).value();
  // Forgets what an earlier view was told, so the new view is given its visibility even if active_
  // has not changed.
  shown_.reset();
  sync_visibility();
  error_.reset();
}

// Picks up a change of light or dark look at the next render. Testing it here first avoids a
// rebuild on each render when no view could be made.
void GenerativeUiSurface::before_render() {
  const bool dark = deps_.dark && deps_.dark();
  if (dark != dark_) rebuild_page(false);
  sync_visibility();
}

void GenerativeUiSurface::sync_visibility() {
  if (!web_view_) return;
  // Spares the view repeated calls, as this runs before each render.
  if (shown_ == active_) return;
  shown_ = active_;
  web_view_->set_visible(active_);
}

void GenerativeUiSurface::take_message(const std::string& text) {
  if (auto message = decode_page_message(text)) handle_bridge_message(*message);
}

// Runs step after the delay unless the surface is gone by then. step is a plain function pointer,
// so it can't capture anything and gets the surface as its argument.
void GenerativeUiSurface::later(std::chrono::milliseconds delay, void (*step)(GenerativeUiSurface&)) {
  if (!deps_.after) return;
  std::weak_ptr<GenerativeUiSurface*> weak = self_;
  deps_.after(delay, [weak, step] {
    if (auto self = weak.lock(); self && *self) step(**self);
  });
}

void GenerativeUiSurface::handle_bridge_message(const core::BridgeMessage& message) {
  const auto clear_status = [](GenerativeUiSurface& s) {
    s.status_.reset();
    s.changed.notify();
  };
  if (const auto* copy = std::get_if<core::BridgeCopy>(&message.value)) {
    if (deps_.copy_text) deps_.copy_text(copy->text);
    status_ = core::i18n_translate_owned("Copied");
    changed.notify();
    later(kPageCopiedFor, clear_status);
  } else if (const auto* open = std::get_if<core::BridgeOpenUrl>(&message.value)) {
    const std::string url(core::trim_white_space(open->url));
    if (is_http_link(url) && deps_.open_external) deps_.open_external(url);
  } else if (const auto* submit = std::get_if<core::BridgeSubmit>(&message.value)) {
    std::string text(core::trim_white_space(submit->payload));
    // A reply target of 0 means there is no thread to send to. Blank text is dropped too, and in
    // both cases no status is shown.
    if (text.empty() || reply_target_ == 0) return;
    SendToThreadRequest request;
    request.text = std::move(text);
    request.thread = reply_target_;
    // Holds its own copies of the host callback and the request, so a deferred send still goes out
    // if the surface is destroyed first.
    auto send = [events = host_events_, request] {
      if (events) events(request);
    };
    if (deps_.defer) deps_.defer(std::move(send));
    else send();
    status_ = core::i18n_translate_owned("Sent to conversation");
    changed.notify();
    later(kPageSentFor, clear_status);
  }
}

void GenerativeUiSurface::copy_html() {
  if (deps_.copy_text) deps_.copy_text(html_);
  html_copied_ = true;
  changed.notify();
  later(kPageCopiedFor, [](GenerativeUiSurface& s) {
    s.html_copied_ = false;
    s.changed.notify();
  });
}

// Forced, so the page is rendered, written and loaded again even though the look is the same.
void GenerativeUiSurface::reload() {
  rebuild_page(true);
  changed.notify();
}

}  // namespace mirvane::desktop
