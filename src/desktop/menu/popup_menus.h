// Two pop-up menus that dialogs open: where a group chat works, and how the
// relay authenticates a webhook bot. Each appends its items to `menu` and
// returns it; choosing an item calls `choose` while `owner` (the dialog)
// still exists, and never after.
#pragma once

#include <QMenu>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace mirvane::desktop {

struct FolderChoice {
  // None: the group chat's own folder (unless `pick_other`).
  std::optional<std::filesystem::path> folder;
  // "Choose folder…": the dialog asks for another folder.
  bool pick_other = false;
};

// "The group chat's own folder" (checked when `current` is none), one item
// per candidate by its display name (checked when it is `current`), a
// separator, "Choose folder…".
QMenu* group_folder_menu(QMenu* menu, const std::optional<std::filesystem::path>& current,
                         const std::vector<std::filesystem::path>& candidates, QObject* owner,
                         std::function<void(const FolderChoice&)> choose);

inline constexpr uint8_t kWebhookAuthBearer = 0;
inline constexpr uint8_t kWebhookAuthHmac = 1;

// "Bearer Token" (mode 0) and "Standard Webhooks (HMAC)" (mode 1), the
// current mode checked.
QMenu* webhook_auth_menu(QMenu* menu, uint8_t current, QObject* owner, std::function<void(uint8_t)> choose);

}  // namespace mirvane::desktop
