// A device's headless browser page shown live: the latest picture of the
// page's screencast painted at the widget's size, and the user's mouse,
// wheel, keys and text sent back to the page. The page's viewport follows
// the widget's size and device pixel ratio. Made by the browser surface
// for a context on another device.
#pragma once

#include "desktop/surfaces/web/remote_browser_link.h"
#include "desktop/surfaces/web/remote_browser_protocol.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

class RemoteBrowserView : public QWidget {
 public:
  // Connects to `device`'s browser at once and opens `url`, if any.
  RemoteBrowserView(RemoteConnect connect, std::string device, std::optional<std::string> url, QWidget* parent);
  ~RemoteBrowserView() override;

  void navigate(const std::string& url);
  void back();
  void forward();
  void reload();

  // The page as last reported by the device; empty before.
  const std::string& url() const { return url_; }
  const std::string& title() const { return title_; }
  bool can_go_back() const { return can_back_; }
  bool can_go_forward() const { return can_forward_; }
  // Whether the session runs (it may not have shown a picture yet).
  bool live() const { return live_; }
  // The latest picture; null before the first.
  const QImage& picture() const { return picture_; }

  // Told on the UI thread when the page's address, title, history or
  // picture changes.
  void on_changed(std::function<void()> f) { changed_ = std::move(f); }
  // Told on the UI thread when the device's browser could not be reached
  // or the session ended, with the notice to show.
  void on_ended(std::function<void(const std::string& notice)> f) { ended_ = std::move(f); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct Inbox;
  void send(std::string text);
  void take_messages();
  void on_text(const std::string& text);
  void end(const std::string& notice);
  void sync_viewport();
  RemoteViewport wanted_viewport() const;
  void mouse(QMouseEvent* event, RemoteMouseKind kind, uint32_t clicks);

  std::shared_ptr<Inbox> inbox_;
  std::shared_ptr<RemoteBrowserLink> link_;
  RemoteViewport viewport_;
  QImage picture_;
  std::string url_;
  std::string title_;
  bool can_back_ = false;
  bool can_forward_ = false;
  bool live_ = true;
  bool ready_ = false;
  std::function<void()> changed_;
  std::function<void(const std::string&)> ended_;
};

}  // namespace mirvane::desktop
