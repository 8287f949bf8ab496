/*
 * Narrows the choice reply_link_choice makes, only ever towards Refuse: a link that would ask is
 * refused, an external one needs http or https, and other kinds pass unchanged.
 */
#include "desktop/bots/bot_links.h"

#include <QUrl>

namespace mirvane::desktop {

LinkChoice bot_reply_link(const QString& link, const std::optional<std::filesystem::path>& folder, bool remote) {
  LinkChoice c = reply_link_choice(link, folder, remote);
  if (c.kind == LinkChoice::Kind::AskExternal) c.kind = LinkChoice::Kind::Refuse;
  if (c.kind == LinkChoice::Kind::OpenExternal) {
    const QString scheme = QUrl(c.target).scheme().toLower();
    if (scheme != "http" && scheme != "https") c.kind = LinkChoice::Kind::Refuse;
  }
  // A refused link keeps the target reply_link_choice gave it.
  return c;
}

bool bot_link_file_openable(std::filesystem::file_type type) {
  return type == std::filesystem::file_type::regular || type == std::filesystem::file_type::directory;
}

}  // namespace mirvane::desktop
