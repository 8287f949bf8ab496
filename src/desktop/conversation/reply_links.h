// What a click on a link in a reply does: a file in the thread's folder
// opens in the window's side surfaces, a web address in the system browser
// or the window's own browser; other schemes (mail too) are asked about
// first, and data, javascript and about links never open. A path outside
// the thread's folder opens nothing. Pure.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace mirvane::desktop {

struct LinkChoice {
  enum class Kind {
    OpenFile,       // `path`, on the thread's device
    OpenExternal,   // the system's handler for the link
    AskExternal,    // the same, once the user agreed
    OpenInBrowser,  // the window's own browser, on the thread's device
    Refuse,
  };
  Kind kind = Kind::Refuse;
  QString target;  // the path or the link

  bool operator==(const LinkChoice&) const = default;
};

// `folder`: the thread's working folder, against which relative paths
// resolve; without one no path opens. `remote`: the thread runs on another
// device.
LinkChoice reply_link_choice(const QString& link, const std::optional<std::filesystem::path>& folder,
                             bool remote);

// The file of this computer an OpenFile choice names, when it is one to
// open: an existing regular file (a ":line" or ":line:column" after its
// name dropped when the whole path names none) whose real place, links
// followed, is in `folder`. Reads the file system.
std::optional<QString> local_link_file(const QString& path, const std::filesystem::path& folder);

// Hosts that name this computer: "localhost", "127.0.0.1", "::1".
bool is_loopback_host(const QString& host);

}  // namespace mirvane::desktop
