// Small pieces the side area's views share: kit icons by asset path, icon
// buttons with an objectName and a tooltip, and element ids with an index.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/theme/theme_build.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStackedWidget>
#include <QString>
#include <QToolButton>

#include <cstddef>
#include <string_view>

namespace mirvane::desktop {

// "icons/globe.svg" or "globe" -> the kit's icon in `color`, `px` square.
QIcon surface_icon(KitContext& kit, std::string_view icon, const QColor& color, int px);

// An icon-only button `size` px square; `tooltip` is English (translated).
QToolButton* surface_icon_button(KitContext& kit, const BuiltTheme& theme, QString id,
                                 std::string_view icon, std::string_view tooltip, int size,
                                 QWidget* parent);

// A surface's frame on `root`: a column of a tool bar named `bar_name`
// (its row `left` px in from the left, filled by the caller), a one-pixel
// line in the border colour, and a stacked body named `body_name` that
// takes the room left.
struct SurfaceFrame {
  QWidget* bar = nullptr;
  QHBoxLayout* row = nullptr;
  QStackedWidget* body = nullptr;
};
SurfaceFrame surface_frame(QWidget* root, const BuiltTheme& theme, const QString& bar_name, int left,
                           const QString& body_name);

// "surface-tab" and 3 -> "surface-tab-3".
QString indexed_id(std::string_view id, std::size_t index);

// The English text, translated, as a QString.
QString tr_text(std::string_view english);

}  // namespace mirvane::desktop

namespace mirvane::desktop {

// The workspace menu's "open in new window" button with its tooltip "Open
// in New Window" (translated), in the kit's tooltip wrapper.
QWidget* open_in_new_window_tooltip(QAbstractButton* button);

}  // namespace mirvane::desktop
