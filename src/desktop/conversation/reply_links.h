// What a click on a link in a reply does: a file in the thread's folder
// opens in the window's side surfaces, a web address in the system browser
// or the window's own browser; other schemes (mail too) are asked about
// first, and data, javascript and about links never open. A path outside
// the folder, or on this computer one that is not an existing regular file
// whose real place is in the folder, opens nothing. Reads the file system
// for paths on this computer only.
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
// device (its paths are checked by their written parts only).
LinkChoice reply_link_choice(const QString& link, const std::optional<std::filesystem::path>& folder,
                             bool remote);

// Hosts that name this computer: "localhost", "127.0.0.1", "::1".
bool is_loopback_host(const QString& host);

}  // namespace mirvane::desktop
