// The usage panel's sections, each built from the model as it is now: the
// sidebar, the header, the live quotas, the overview card and the breakdown
// card. The panel builds them again when the model changes; their click
// handlers reach the model through a weak handle.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/svg_image.h"
#include "desktop/theme/theme_build.h"
#include "desktop/usage/usage_panel_model.h"

#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <memory>

namespace mirvane::desktop {

struct UsageSectionContext {
  std::weak_ptr<UsagePanelModel> model;
  const BuiltTheme& theme;
  SvgRenderCache& icons;
  // The agents' pictures, the same in every view of the window.
  AgentIcons& agents;
  qreal dpr = 1.0;
};

QWidget* build_usage_sidebar(UsagePanelModel& model, const UsageSectionContext& ctx);
QWidget* build_usage_header(UsagePanelModel& model, const UsageSectionContext& ctx);
QWidget* build_live_quotas(UsagePanelModel& model, const UsageSectionContext& ctx);
QWidget* build_usage_overview(UsagePanelModel& model, const UsageSectionContext& ctx);
QWidget* build_usage_breakdown(UsagePanelModel& model, const UsageSectionContext& ctx);

// Fills the device menu: "All devices", this device with its badge, then
// each choice; the current scope checked. `choose` gets the picked scope.
void usage_device_menu(QMenu* menu, const std::string& local_name, const std::vector<UsageDeviceChoice>& choices,
                       const UsageDeviceScope& scope, std::function<void(UsageDeviceScope)> choose);

// The kit icon "icons/<name>.svg" in `color`, or an empty label when the kit
// has no such icon.
QLabel* usage_icon(const UsageSectionContext& ctx, std::string_view name, const QColor& color, int px);
// The agent's icon ("agent-icon") at px, drawn again when its chosen picture
// is decoded.
QLabel* usage_agent_icon(const UsageSectionContext& ctx, std::string_view agent, int px, QWidget* parent);

}  // namespace mirvane::desktop
