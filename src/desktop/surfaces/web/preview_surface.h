// The file preview of the side area: one file of this computer or of
// another device, shown by its kind (`file_kind_of`): text and tables as
// plain text, Markdown rendered (with a Source view), images, SVG (drawn
// without reading other files), PDF pages (QtPdf, from the PDF module
// loaded with the first PDF shown) and HTML in the preview's page view
// (page_preview.h: no script, nothing loaded but the file). The header has
// the Preview/Source toggle where a kind has both, and the actions menu
// behind "preview-more". The file is read off the UI thread at creation
// and again on reload.
//
// A file under the project that really leads out of it (a link) is not
// shown. A link clicked in a Markdown or HTML preview opens only a file of
// this computer that really lies inside the project (for a file outside
// any project: inside its folder); any other shows the notice
// "preview-link-notice" instead. Web addresses go to the host.
#pragma once

#include "desktop/conversation/device_image_copy.h"
#include "desktop/conversation/file_cards.h"
#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/background.h"
#include "desktop/surfaces/surface_context.h"
#include "desktop/surfaces/surface_menus.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/theme/theme_build.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTextBrowser;
class QToolButton;

namespace mirvane::desktop {

class ImageCanvas;
class PagePreview;

struct PreviewDeps {
  SurfaceBackground background;
  // Reads of another device's files.
  DeviceFileCalls device_calls;
  // A local file in the system's browser, with its default application,
  // or shown in the file manager.
  std::function<void(const std::filesystem::path&)> open_in_browser;
  std::function<void(const std::filesystem::path&)> open_default;
  std::function<void(const std::filesystem::path&)> reveal;
  // Where "Download File" writes its copy (none: cancelled).
  std::function<std::optional<std::filesystem::path>(const std::string& name)> save_path;
  // The folder remote HTML is copied into before it shows.
  std::filesystem::path cache_dir;
  // The project the preview was opened in, on the file's device (none:
  // there is none).
  std::optional<std::filesystem::path> project;
};

// The deps of the desktop: the system's handlers, a save dialog, the
// user's private preview folder.
PreviewDeps qt_preview_deps(SurfaceBackground background);

class PreviewSurface : public SurfaceView, public SurfaceWidget {
 public:
  PreviewSurface(std::optional<std::string> device, std::filesystem::path path, HostEvents events,
                 PreviewDeps deps, KitContext& kit, const BuiltTheme& theme);
  ~PreviewSurface() override;

  // Starts reading the file again; `force` even while a read runs.
  void load(bool force);

  void refresh() override { load(true); }
  bool shows_file(const std::optional<std::string>& device, const std::filesystem::path& path) const override;
  QWidget* widget() override;

  FileKind kind() const { return kind_; }
  bool loading() const { return loading_; }
  // The message shown instead of the content, if any.
  std::optional<std::string> message() const;
  // The notice of the last link that was not opened, while it shows.
  std::optional<std::string> link_notice() const;
  bool source_shown() const { return source_; }
  PreviewMenuFlags menu_flags() const;
  // The open actions menu, if any.
  QMenu* menu() const;

 private:
  void show_bytes(std::string bytes);
  void show_message(const std::string& text, const std::string& detail);
  void show_mode(bool source);
  void open_menu();
  void copy_content();
  void download();
  void link_clicked(const QUrl& url);
  void show_link_notice(const std::filesystem::path& target);
  QWidget* rendered_widget();

  std::optional<std::string> device_;
  std::filesystem::path path_;
  FileKind kind_;
  HostEvents events_;
  PreviewDeps deps_;
  KitContext& kit_;
  BuiltTheme theme_;
  std::optional<std::string> bytes_;
  // This computer's file as it opens, from the last read, and whether that
  // read refused it as leading outside the project (then nothing but its
  // path is offered).
  std::filesystem::path real_;
  bool outside_ = false;
  bool loading_ = false;
  bool source_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<PreviewSurface*> self_;

  std::unique_ptr<QWidget> root_;
  QLabel* title_ = nullptr;
  QToolButton* preview_button_ = nullptr;
  QToolButton* source_button_ = nullptr;
  QToolButton* more_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* link_notice_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QTextBrowser* markdown_ = nullptr;
  ImageCanvas* image_ = nullptr;
  QWidget* pdf_ = nullptr;
  PagePreview* html_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace mirvane::desktop
