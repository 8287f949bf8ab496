#include "desktop/conversation/reply_links.h"

#include "desktop/kit/markdown_document.h"
#include "desktop/kit/text_helpers.h"

#include <QUrl>

namespace mirvane::desktop {
namespace {

LinkChoice choice(LinkChoice::Kind kind, QString target) {
  LinkChoice c;
  c.kind = kind;
  c.target = std::move(target);
  return c;
}

// A scheme of two letters or more: "C:\x" and plain paths have none.
bool has_scheme(const QString& text) {
  const qsizetype colon = text.indexOf(':');
  if (colon < 2) return false;
  for (qsizetype i = 0; i < colon; ++i) {
    const QChar c = text[i];
    const bool ok = c.isLetter() || (i > 0 && (c.isDigit() || c == '+' || c == '-' || c == '.'));
    if (!ok || c.unicode() > 0x7f) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_host(const QString& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

LinkChoice reply_link_choice(const QString& link, const std::optional<std::filesystem::path>& folder,
                             bool remote) {
  const QString text = link.trimmed();
  if (text.isEmpty()) return choice(LinkChoice::Kind::Refuse, text);
  if (has_scheme(text)) {
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == "file") {
      if (!url.isValid() || !url.host().isEmpty()) return choice(LinkChoice::Kind::Refuse, text);
      return choice(LinkChoice::Kind::OpenFile, url.toLocalFile());
    }
    if (scheme == "http" || scheme == "https") {
      if (!url.isValid() || url.host().isEmpty()) return choice(LinkChoice::Kind::Refuse, text);
      if (!remote && !is_loopback_host(url.host())) return choice(LinkChoice::Kind::OpenExternal, text);
      return choice(LinkChoice::Kind::OpenInBrowser, text);
    }
    switch (link_action(url)) {
      case LinkAction::Open:
        return choice(LinkChoice::Kind::OpenExternal, text);
      case LinkAction::Ask:
        return choice(url.isValid() ? LinkChoice::Kind::AskExternal : LinkChoice::Kind::Refuse, text);
      case LinkAction::Refuse:
        break;
    }
    return choice(LinkChoice::Kind::Refuse, text);
  }
  // A path, percent-escapes decoded; relative ones under the folder.
  QString path_text = text;
  if (const qsizetype hash = path_text.indexOf('#'); hash > 0) path_text.truncate(hash);
  const std::string decoded = percent_decode_text(path_text.toStdString());
  std::filesystem::path path(decoded);
  if (path.is_relative()) {
    if (!folder) return choice(LinkChoice::Kind::Refuse, text);
    path = *folder / path;
  }
  return choice(LinkChoice::Kind::OpenFile, QString::fromStdString(path.lexically_normal().string()));
}

}  // namespace mirvane::desktop
