// What the transcript's row builders share: the view they draw for (its
// palette and pixel ratio), the caches, the shown thread's device and
// folder, and where clicks go. The view makes one for each row it builds;
// the builders keep no state of their own. UI thread only.
#pragma once

#include "desktop/conversation/image_cache.h"
#include "desktop/kit/svg_image.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace mirvane::desktop {

class AgentIcons;

struct RowBuild {
  // The view the rows stand in: its palette and pixel ratio.
  const QWidget* view = nullptr;
  SvgRenderCache* renders = nullptr;
  // Makes a row's button reachable with Tab, answering Enter and Space.
  std::function<void(QAbstractButton*)> take_keys;
  // The thread's device; empty for this computer, whose files alone are
  // looked at (sizes, a home folder, "Reveal").
  QString device;
  bool remote = false;
  // The folder tool texts and file cards show paths relative to.
  std::optional<std::filesystem::path> folder;
  // The pictures read so far, the path drawn for an image of the thread
  // (its local copy for another device's image) and the read of one.
  TurnImageCache* images = nullptr;
  std::function<std::filesystem::path(const std::filesystem::path&)> drawn_path;
  std::function<void(const std::filesystem::path&)> request_image;
  // The agents' icons, made on first use.
  std::function<AgentIcons&()> agents;
  // Clicks: a file, an image preview, the folder of a group card, the
  // error card's "Switch agent and model".
  std::function<void(const QString& path, const QString& device)> open_file;
  std::function<void(const QString& path, const QString& device)> open_image;
  std::function<void(const QString& path, const QString& device)> open_folder;
  std::function<void()> switch_model;
};

// An icon of the kit, 16 px, tinted `color`.
QIcon row_icon(const RowBuild& b, std::string_view name, const QColor& color);
// A label holding that icon; `name` may be "icons/<name>.svg".
QLabel* row_icon_label(const RowBuild& b, std::string_view name, const QColor& color, QWidget* parent);
// The turning 16 px spinner of a running item.
QWidget* row_spinner(const RowBuild& b, QWidget* parent);
// `widgets` (nulls skipped) in one row, left-aligned; a wrapping text
// takes the row's width.
QWidget* icons_row(std::initializer_list<QWidget*> widgets, QWidget* parent);

}  // namespace mirvane::desktop
