// The settings every embedded web view of the app runs with: no plugins,
// no built-in PDF viewer, no clipboard or window opening from scripts, no
// screen capture, no full screen, no insecure content, local files read
// by no page. `web_storage` lets pages keep local storage (in memory, in
// an off-the-record profile).
#pragma once

class QObject;
class QWebEngineProfile;
class QWebEngineSettings;

namespace mirvane::desktop {

void lock_down_web_settings(QWebEngineSettings* settings, bool web_storage);

// A profile of its own for one view, owned by `owner`: off the record
// (cache and cookies in memory, nothing on disk), no spell checking, every
// download cancelled, the settings above.
QWebEngineProfile* private_web_profile(QObject* owner, bool web_storage);

}  // namespace mirvane::desktop
