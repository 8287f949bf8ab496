// The colour an agent's maker is known by, for marks that name the agent.
#pragma once

#include <QColor>

#include <optional>
#include <string_view>

namespace mirvane::desktop {

// "kimi", "codex", "claude", "gemini" and "openclaw" have one; any other
// agent id none.
std::optional<QColor> agent_brand_color(std::string_view agent);

}  // namespace mirvane::desktop
