/*
 * Shows a remote page as a stretched picture and sends the widget's input back as requests. Link
 * callbacks on the core runtime put messages in a shared `Inbox`, which posts one queued call to
 * the UI thread; `take_messages` then empties it and updates picture, address and title. Input
 * goes the other way: Qt events become protocol requests, with points scaled to the page's
 * viewport, and pass through `send` until the session has ended. `viewport_` holds the size last
 * asked for and serves both the scaling and the check for a needed resize.
 */
#include "desktop/surfaces/web/remote_browser_view.h"

#include "core/model/i18n/i18n.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <deque>
#include <mutex>
#include <optional>

namespace mirvane::desktop {

// What the core runtime hands over, taken on the UI thread. At most one
// hand-over is posted at a time, and pictures coming faster than the UI
// takes them leave only the latest.
struct RemoteBrowserView::Inbox {
  // Guards the fields below, which the core runtime's callbacks and the UI thread both use.
  std::mutex lock;
  RemoteBrowserView* view = nullptr;  // cleared by the view as it goes
  // True from posting a hand-over until `take_messages` empties the inbox.
  bool posted = false;
  // Kept in full and in order, unlike pictures: each event can change the state of the page.
  std::deque<std::string> texts;
  std::optional<std::string> picture;
  // Empty while the link runs; a success inside means that it ended without an error.
  std::optional<base::Result<void>> ended;

  // Called with `lock` held.
  void post_locked(const std::shared_ptr<Inbox>& self) {
    // With a hand-over already on its way, whatever was just added is picked up by it.
    if (!view || posted) return;
    posted = true;
    // Must be queued: a direct call would take `lock` again on the same thread. Posting under the
    // lock also keeps the view from going away in between, since its destructor needs the lock to
    // clear `view`.
    QMetaObject::invokeMethod(
        view,
        [self] {
          RemoteBrowserView* v = nullptr;
          {
            // Released before `take_messages`, which locks again. The pointer stays good because
            // the view is destroyed on this same UI thread.
            std::lock_guard g(self->lock);
            v = self->view;
          }
          if (v) v->take_messages();
        },
        Qt::QueuedConnection);
  }
};

namespace {

// A wheel notch scrolls as far as a browser scrolls it.
constexpr double kPixelsPerNotch = 100.0;

uint32_t modifiers_of(Qt::KeyboardModifiers m) {
  uint32_t out = 0;
  if (m & Qt::AltModifier) out |= kRemoteAlt;
  if (m & Qt::ControlModifier) out |= kRemoteCtrl;
  if (m & Qt::MetaModifier) out |= kRemoteMeta;
  if (m & Qt::ShiftModifier) out |= kRemoteShift;
  return out;
}

RemoteButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return RemoteButton::left;
    case Qt::MiddleButton: return RemoteButton::middle;
    case Qt::RightButton: return RemoteButton::right;
    default: return RemoteButton::none;
  }
}

struct NamedKey {
  int qt;
  const char* key;
  const char* code;
  uint32_t key_code;
  const char* text;
};

// Searched before the rules for function keys, letters and digits. The two Enter keys share key
// and key code and differ in `code`. Qt reports Shift+Tab as `Key_Backtab`, so that row turns it
// back into Tab, with Shift in the modifiers. An empty text means the press types nothing.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Return, "Enter", "Enter", 13, "\r"},
    {Qt::Key_Enter, "Enter", "NumpadEnter", 13, "\r"},
    {Qt::Key_Backspace, "Backspace", "Backspace", 8, ""},
    {Qt::Key_Tab, "Tab", "Tab", 9, ""},
    {Qt::Key_Backtab, "Tab", "Tab", 9, ""},
    {Qt::Key_Escape, "Escape", "Escape", 27, ""},
    {Qt::Key_Space, " ", "Space", 32, " "},
    {Qt::Key_PageUp, "PageUp", "PageUp", 33, ""},
    {Qt::Key_PageDown, "PageDown", "PageDown", 34, ""},
    {Qt::Key_End, "End", "End", 35, ""},
    {Qt::Key_Home, "Home", "Home", 36, ""},
    {Qt::Key_Left, "ArrowLeft", "ArrowLeft", 37, ""},
    {Qt::Key_Up, "ArrowUp", "ArrowUp", 38, ""},
    {Qt::Key_Right, "ArrowRight", "ArrowRight", 39, ""},
    {Qt::Key_Down, "ArrowDown", "ArrowDown", 40, ""},
    {Qt::Key_Insert, "Insert", "Insert", 45, ""},
    {Qt::Key_Delete, "Delete", "Delete", 46, ""},
    {Qt::Key_Shift, "Shift", "ShiftLeft", 16, ""},
    {Qt::Key_Control, "Control", "ControlLeft", 17, ""},
    {Qt::Key_Alt, "Alt", "AltLeft", 18, ""},
    {Qt::Key_Meta, "Meta", "MetaLeft", 91, ""},
};

// The page's key for a Qt key event: its DOM key and code, the Windows
// key code pages read from `keyCode`, and the text a press types.
RemoteKey key_of(const QKeyEvent& e, RemoteKeyKind kind) {
  RemoteKey k;
  k.kind = kind;
  k.modifiers = modifiers_of(e.modifiers());
  const int q = e.key();
  for (const auto& n : kNamedKeys) {
    if (n.qt != q) continue;
    k.key = n.key;
    k.code = n.code;
    k.key_code = n.key_code;
    k.text = n.text;
    return k;
  }
  if (q >= Qt::Key_F1 && q <= Qt::Key_F12) {
    const int i = q - Qt::Key_F1 + 1;
    k.key = k.code = "F" + std::to_string(i);
    // F1 to F12 have the consecutive codes 112 to 123, so F5 gives 111 + 5 = 116.
    k.key_code = static_cast<uint32_t>(111 + i);
    return k;
  }
  const QString text = e.text();
  // Ctrl with a letter usually yields a control character as text, which is not printable; the
  // key's name then comes from the last branch below.
  const bool printable = !text.isEmpty() && text.at(0).isPrint();
  if (q >= Qt::Key_A && q <= Qt::Key_Z) {
    k.code = std::string("Key") + static_cast<char>('A' + (q - Qt::Key_A));
    // Qt's values for A to Z and 0 to 9 equal their ASCII codes, and so do the Windows key codes:
    // A is 65 in all three.
    k.key_code = static_cast<uint32_t>(q);
  } else if (q >= Qt::Key_0 && q <= Qt::Key_9) {
    k.code = std::string("Digit") + static_cast<char>('0' + (q - Qt::Key_0));
    k.key_code = static_cast<uint32_t>(q);
  }
  if (printable) {
    k.key = text.toStdString();
    // With Ctrl or Meta held a key is a shortcut, not typing.
    if (!(k.modifiers & (kRemoteCtrl | kRemoteMeta))) k.text = k.key;
  } else if (q >= Qt::Key_A && q <= Qt::Key_Z) {
    // A letter without printable text, as with Ctrl+C, still needs a key name for shortcuts: "c".
    k.key = std::string(1, static_cast<char>('a' + (q - Qt::Key_A)));
  }
  return k;
}

}  // namespace

RemoteBrowserView::RemoteBrowserView(RemoteConnect connect, std::string device, std::optional<std::string> url,
                                     QWidget* parent)
    : QWidget(parent), inbox_(std::make_shared<Inbox>()) {
  setObjectName("browser-remote-view");
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking Qt reports moves only while a button is held, and the page would see no
  // hovering.
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Tells Qt not to clear the background, so `paintEvent` has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Set before the link starts, so that the first callback already has a view to post to.
  inbox_->view = this;
  // Remembered as the size the open request carries. Once layout gives the widget another size,
  // `resizeEvent` sends the difference.
  viewport_ = wanted_viewport();
  // The callbacks hold the inbox weakly, so a link that is still winding down does not keep it
  // alive after the view.
  std::weak_ptr<Inbox> weak = inbox_;
  RemoteLinkEvents events;
  events.text = [weak](std::string text) {
    auto in = weak.lock();
    if (!in) return;
    std::lock_guard g(in->lock);
    in->texts.push_back(std::move(text));
    in->post_locked(in);
  };
  events.binary = [weak](std::string bytes) {
    auto in = weak.lock();
    if (!in) return;
    std::lock_guard g(in->lock);
    // Replaces a picture not yet taken, so a slow UI skips frames instead of piling them up.
    in->picture = std::move(bytes);
    in->post_locked(in);
  };
  events.ended = [weak](base::Result<void> result) {
    auto in = weak.lock();
    if (!in) return;
    std::lock_guard g(in->lock);
    in->ended = std::move(result);
    in->post_locked(in);
  };
  link_ = RemoteBrowserLink::start(std::move(connect), std::move(device),
                                   remote_open_request(viewport_, true, url), std::move(events));
}

// Clearing `view` under the lock waits for a callback in progress and stops later ones from
// posting. Only then is the link closed.
RemoteBrowserView::~RemoteBrowserView() {
  {
    std::lock_guard g(inbox_->lock);
    inbox_->view = nullptr;
  }
  link_->close();
}

void RemoteBrowserView::send(std::string text) {
  if (live_) link_->send(std::move(text));
}

void RemoteBrowserView::navigate(const std::string& url) {
  if (auto r = remote_navigate_request(url)) send(std::move(*r));
}
void RemoteBrowserView::back() { send(remote_step_request(RemoteStep::back)); }
void RemoteBrowserView::forward() { send(remote_step_request(RemoteStep::forward)); }
void RemoteBrowserView::reload() { send(remote_step_request(RemoteStep::reload)); }

void RemoteBrowserView::take_messages() {
  std::deque<std::string> texts;
  std::optional<std::string> picture;
  std::optional<base::Result<void>> ended;
  {
    std::lock_guard g(inbox_->lock);
    // Reset under the same lock that empties the inbox: a message arriving right after posts a new
    // hand-over and is not left behind.
    inbox_->posted = false;
    texts.swap(inbox_->texts);
    picture.swap(inbox_->picture);
    ended.swap(inbox_->ended);
  }
  bool changed = false;
  // Data that is of neither kind or does not decode leaves the last good picture on screen.
  if (picture && remote_image_kind(*picture) != RemoteImage::unknown) {
    QImage image;
    if (image.loadFromData(reinterpret_cast<const uchar*>(picture->data()), static_cast<int>(picture->size()))) {
      picture_ = std::move(image);
      update();
      changed = true;
    }
  }
  // Read before `ended` is acted on, so a host's error that arrives in the same batch as the plain
  // end replaces it and gives the notice its reason.
  for (const std::string& text : texts) {
    const RemoteEvent e = remote_event_from(text);
    switch (e.kind) {
      case RemoteEvent::Kind::ready:
        ready_ = true;
        [[fallthrough]];
      case RemoteEvent::Kind::navigated:
        // An empty address keeps the one shown, while the title is replaced even by an empty one.
        if (!e.url.empty()) url_ = e.url;
        title_ = e.title;
        can_back_ = e.can_back;
        can_forward_ = e.can_forward;
        changed = true;
        break;
      case RemoteEvent::Kind::error:
        // Before "ready" the host ends the session after its error, which
        // says why; later ones refuse one request and the page stays.
        if (!ready_) ended = base::Error(e.message);
        break;
      case RemoteEvent::Kind::ports:
      case RemoteEvent::Kind::ignore:
        break;
    }
  }
  if (changed && changed_) changed_();
  // `live_` lets one end through. After an error before "ready" the link's own end may still
  // arrive, and it must not raise a second notice.
  if (ended && live_) {
    live_ = false;
    link_->close();
    if (!ended->ok())
      end(core::i18n_translate_owned("Could not reach the device's browser") + "\n" + ended->error().full());
    else
      end(core::i18n_translate_owned("The device's browser session ended"));
  }
}

void RemoteBrowserView::end(const std::string& notice) {
  if (ended_) ended_(notice);
}

RemoteViewport RemoteBrowserView::wanted_viewport() const {
  return remote_viewport(width(), height(), devicePixelRatioF());
}

void RemoteBrowserView::sync_viewport() {
  const RemoteViewport wanted = wanted_viewport();
  // Compares clamped values, so widening from 2600 to 2700 pixels sends nothing: both mean 2560.
  if (wanted == viewport_) return;
  viewport_ = wanted;
  send(remote_resize_request(viewport_));
}

void RemoteBrowserView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (!picture_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the whole widget whatever the picture's size, so an older frame still fills it
    // during a resize, and the scaling in `mouse` holds.
    p.drawImage(rect(), picture_);
  }
  // A move to a screen of another pixel ratio repaints the widget.
  if (wanted_viewport().dpr != viewport_.dpr) QMetaObject::invokeMethod(this, [this] { sync_viewport(); }, Qt::QueuedConnection);
}

void RemoteBrowserView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sync_viewport();
}

void RemoteBrowserView::mouse(QMouseEvent* event, RemoteMouseKind kind, uint32_t clicks) {
  // The picture fills the widget: its points scale to the viewport's.
  const QPointF at = event->position();
  RemoteMouse m;
  m.kind = kind;
  // Widget and viewport differ once a bound applies: in a widget 200 wide the viewport is 240, so
  // x = 100 is sent as 120. The check avoids dividing by zero.
  m.x = width() > 0 ? at.x() * viewport_.width / width() : 0;
  m.y = height() > 0 ? at.y() * viewport_.height / height() : 0;
  m.button = kind == RemoteMouseKind::move ? RemoteButton::none : button_of(event->button());
  m.clicks = clicks;
  m.modifiers = modifiers_of(event->modifiers());
  send(remote_mouse_request(m));
}

void RemoteBrowserView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  mouse(event, RemoteMouseKind::down, 1);
}
// Qt sends this in place of the second press, so the page gets its second "down" here, with a
// click count of 2.
void RemoteBrowserView::mouseDoubleClickEvent(QMouseEvent* event) { mouse(event, RemoteMouseKind::down, 2); }
void RemoteBrowserView::mouseReleaseEvent(QMouseEvent* event) { mouse(event, RemoteMouseKind::up, 1); }
void RemoteBrowserView::mouseMoveEvent(QMouseEvent* event) { mouse(event, RemoteMouseKind::move, 1); }

void RemoteBrowserView::wheelEvent(QWheelEvent* event) {
  const QPointF at = event->position();
  const double x = width() > 0 ? at.x() * viewport_.width / width() : 0;
  const double y = height() > 0 ? at.y() * viewport_.height / height() : 0;
  // Qt counts a notch away from the user as +120; the page scrolls down
  // for a positive delta.
  double dx = -event->angleDelta().x() * kPixelsPerNotch / 120.0;
  // One notch towards the user is -120, which gives 100 pixels down.
  double dy = -event->angleDelta().y() * kPixelsPerNotch / 120.0;
  // Devices that report real pixels, such as touchpads, are followed exactly; both axes are then
  // taken from the pixel values.
  if (!event->pixelDelta().isNull()) {
    dx = -event->pixelDelta().x();
    dy = -event->pixelDelta().y();
  }
  send(remote_wheel_request(x, y, dx, dy, modifiers_of(event->modifiers())));
  event->accept();
}

void RemoteBrowserView::keyPressEvent(QKeyEvent* event) {
  send(remote_key_request(key_of(*event, RemoteKeyKind::down)));
  // Accepted so that the key does not travel on to the parent widgets.
  event->accept();
}

void RemoteBrowserView::keyReleaseEvent(QKeyEvent* event) {
  send(remote_key_request(key_of(*event, RemoteKeyKind::up)));
  event->accept();
}

void RemoteBrowserView::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is sent. While a composition is in progress the commit string is empty,
  // which yields no request.
  if (auto r = remote_text_request(event->commitString().toStdString())) send(std::move(*r));
  event->accept();
}

// Tab and Shift+Tab move between the page's own fields.
bool RemoteBrowserView::focusNextPrevChild(bool) { return false; }

}  // namespace mirvane::desktop
