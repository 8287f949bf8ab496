/*
 * Fills menus that the caller supplies and reports each choice through a callback. Both builders
 * add their checkable items through one helper, which ties the connection to the owner object. The
 * check marks show the state passed in when the menu is built; nothing here updates them later.
 */
#include "desktop/menu/popup_menus.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"

namespace mirvane::desktop {

namespace {

QString tr_label(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// A checkable item whose choice reaches `owner` only while it lives.
template <class F>
QAction* add_choice(QMenu* menu, const QString& label, bool checked, QObject* owner, F on_choice) {
  QAction* action = menu->addAction(label);
  action->setCheckable(true);
  // Setting the mark emits `toggled`, not `triggered`, so building the menu never reports a
  // choice.
  action->setChecked(checked);
  // With `owner` as the context object, Qt drops the connection when it is destroyed, even if the
  // menu lives on.
  QObject::connect(action, &QAction::triggered, owner, std::move(on_choice));
  return action;
}

}  // namespace

QMenu* group_folder_menu(QMenu* menu, const std::optional<std::filesystem::path>& current,
                         const std::vector<std::filesystem::path>& candidates, QObject* owner,
                         std::function<void(const FolderChoice&)> choose) {
  add_choice(menu, tr_label("The group chat's own folder"), !current.has_value(), owner,
             [choose] { choose(FolderChoice{}); });
  // Paths compare by components, so "/p//a" matches "/p/a"; a `current` outside the candidates
  // leaves every folder item unchecked.
  for (const auto& folder : candidates)
    add_choice(menu, QString::fromStdString(core::project_display_name(folder)), current && *current == folder,
               owner, [choose, folder] { choose(FolderChoice{folder, false}); });
  menu->addSeparator();
  QAction* other = menu->addAction(tr_label("Choose folder\u2026"));
  QObject::connect(other, &QAction::triggered, owner, [choose] { choose(FolderChoice{std::nullopt, true}); });
  return menu;
}

// A `current` other than 0 or 1 checks neither item.
QMenu* webhook_auth_menu(QMenu* menu, uint8_t current, QObject* owner, std::function<void(uint8_t)> choose) {
  add_choice(menu, tr_label("Bearer Token"), current == kWebhookAuthBearer, owner,
             [choose] { choose(kWebhookAuthBearer); });
  add_choice(menu, tr_label("Standard Webhooks (HMAC)"), current == kWebhookAuthHmac, owner,
             [choose] { choose(kWebhookAuthHmac); });
  return menu;
}

}  // namespace mirvane::desktop
