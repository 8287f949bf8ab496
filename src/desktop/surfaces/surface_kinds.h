// The fixed table of surface kinds the side area can open.
#pragma once

#include "desktop/surfaces/surface_context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct SurfaceKindInfo {
  std::string_view id;
  std::string_view label;  // English; shown translated
  char letter;             // its key on the home page
  std::string_view icon;
};

struct SurfaceKind {
  SurfaceKindInfo info;
  bool multi_tab = false;
  bool listed = false;
  // The English reason the kind cannot open in `context`, if any.
  std::optional<std::string_view> unavailable_reason(const SurfaceContext& context) const;
};

// The seven kinds in table order: browser, terminal, files, preview,
// generative_ui, diff, pull-request.
const std::vector<SurfaceKind>& make_surface_kinds();

// Whether a kind may be shown under `restricted`.
bool kind_allowed(bool restricted, std::string_view id);

}  // namespace mirvane::desktop
