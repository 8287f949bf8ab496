/*
 * Sorts a clicked link by its scheme and, for files, by whether the path stays in the thread's
 * folder. The choice is made on text alone, so it also works for a folder on another device. A
 * file on this computer needs the second step, local_link_file, which reads the disk and repeats
 * the folder test on resolved paths. Refusals carry the trimmed link as their target, while an
 * opened file carries its full normalised path.
 */
#include "desktop/conversation/reply_links.h"

#include "desktop/kit/markdown_document.h"
#include "desktop/kit/text_helpers.h"

#include <QRegularExpression>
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
  // indexOf gives -1 when there is no colon, so this one test covers that case too.
  if (colon < 2) return false;
  for (qsizetype i = 0; i < colon; ++i) {
    const QChar c = text[i];
    // A slash fails here, so "src/main.cpp:12" stays a path despite its colon.
    const bool ok = c.isLetter() || (i > 0 && (c.isDigit() || c == '+' || c == '-' || c == '.'));
    if (!ok || c.unicode() > 0x7f) return false;
  }
  return true;
}

// `path` lies in `folder` (or is it), compared by their written parts.
bool lies_in(const std::filesystem::path& folder, const std::filesystem::path& path) {
  // Comparing whole parts keeps siblings apart: "/w/p2" seen from "/w/p" is "../p2", so it is
  // outside, though the text begins alike. The folder itself gives "." and counts as inside; an
  // empty result means the two cannot be related.
  const std::filesystem::path rest = path.lexically_relative(folder);
  return !rest.empty() && *rest.begin() != "..";
}

// A file named by a reply: only one in the thread's folder, by its written
// parts.
LinkChoice file_choice(std::filesystem::path path, const QString& text,
                       const std::optional<std::filesystem::path>& folder) {
  if (!folder || path.empty()) return choice(LinkChoice::Kind::Refuse, text);
  const std::filesystem::path root = folder->lexically_normal();
  if (path.is_relative()) path = root / path;
  // Must come before the folder test, so that ".." is already folded away: "docs/../../p2/a.md"
  // under "/w/p" becomes "/w/p2/a.md" and is refused.
  path = path.lexically_normal();
  if (!lies_in(root, path)) return choice(LinkChoice::Kind::Refuse, text);
  return choice(LinkChoice::Kind::OpenFile, QString::fromStdString(path.string()));
}

}  // namespace

// Compares exact text; QUrl gives the host in lower case and an IPv6 address without its brackets.
bool is_loopback_host(const QString& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::optional<QString> local_link_file(const QString& path, const std::filesystem::path& folder) {
  std::filesystem::path file(path.toStdString());
  std::error_code ec;
  // The whole path is tried first because a file's own name may end in ":12". Only then is the
  // suffix cut, turning "a.cpp:12:4" into "a.cpp".
  if (!std::filesystem::is_regular_file(file, ec)) {
    // Built once and never destroyed, so it stays usable while the program shuts down.
    static const auto& position = *new QRegularExpression(QStringLiteral(":\\d+(:\\d+)?$"));
    QString stripped = path;
    stripped.remove(position);
    file = std::filesystem::path(stripped.toStdString());
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  }
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  if (ec) return std::nullopt;
  // The folder is resolved as well, since it may itself lie behind a symbolic link and would then
  // not match the file's real path.
  const std::filesystem::path real_root = std::filesystem::canonical(folder, ec);
  if (ec || !lies_in(real_root, real)) return std::nullopt;
  // The path goes back as written, without the suffix, not as its resolved form.
  return QString::fromStdString(file.string());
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
      return file_choice(std::filesystem::path(url.toLocalFile().toStdString()), text, folder);
    }
    if (scheme == "http" || scheme == "https") {
      if (!url.isValid() || url.host().isEmpty()) return choice(LinkChoice::Kind::Refuse, text);
      // For a remote thread even a public address goes to the window's own browser; on this
      // computer only loopback hosts do.
      if (!remote && !is_loopback_host(url.host())) return choice(LinkChoice::Kind::OpenExternal, text);
      return choice(LinkChoice::Kind::OpenInBrowser, text);
    }
    // Every other scheme starts another program: only once the user agreed.
    switch (link_action(url)) {
      case LinkAction::Open:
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
  // Decoding follows the cut at "#", so an escaped "%23" remains part of the file name.
  return file_choice(std::filesystem::path(percent_decode_text(path_text.toStdString())), text, folder);
}

}  // namespace mirvane::desktop
