// The side area: the header with its buttons and the tab strip, and below
// it the active tab's content or the home page of kinds with their letter
// keys. Rebuilt from the host's state on every change; tab contents are the
// surfaces' own widgets and survive the rebuilds.
//
// UI thread only. `host` must outlive the view.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/theme/theme_build.h"

#include <QPointer>

#include <functional>
#include <string>
#include <string_view>
#include <QWidget>

class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace mirvane::desktop {

class SurfaceHostView : public QWidget {
  Q_OBJECT

 public:
  SurfaceHostView(SurfaceHost& host, KitContext& kit, const BuiltTheme& theme, QWidget* parent = nullptr);
  ~SurfaceHostView() override;

  // The tab menu of tab `index` and the "+" menu, opened at `pos` (global).
  QMenu* open_tab_menu(std::size_t index, const QPoint& pos);
  QMenu* open_add_menu(const QPoint& pos);
  // Whether the content area shows the home page.
  bool home_page_showing() const;
  // The home page takes the keyboard focus (now, or once it shows).
  void focus_home_page();
  // Puts the bound key of `action` into a translated tooltip (the window's
  // hint helper: the texts name the Mac key).
  using KeyHint = std::function<std::string(std::string_view text, std::string_view action)>;
  void set_key_hint(KeyHint hint);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void rebuild_header();
  void rebuild_launcher();
  void show_content();
  QWidget* tab_item(std::size_t index);

  SurfaceHost& host_;
  KitContext& kit_;
  BuiltTheme theme_;
  QWidget* header_ = nullptr;
  QHBoxLayout* header_layout_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QWidget* launcher_ = nullptr;
  QWidget* blank_ = nullptr;
  std::uint64_t changed_id_ = 0, focus_id_ = 0;
  bool rebuilding_ = false;
  KeyHint hint_;
};

}  // namespace mirvane::desktop
