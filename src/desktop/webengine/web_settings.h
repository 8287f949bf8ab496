// The settings every embedded web view of the app runs with: no plugins,
// no built-in PDF viewer, no clipboard or window opening from scripts, no
// screen capture, no full screen, no insecure content, local files read
// by no page. `web_storage` lets pages keep local storage (in memory, in
// an off-the-record profile).
#pragma once

class QObject;
class QWebEngineProfile;
class QWebEngineSettings;
class QWebEngineUrlRequestInterceptor;

namespace mirvane::desktop {

void lock_down_web_settings(QWebEngineSettings* settings, bool web_storage);

// A profile of its own for one view, owned by `owner`: off the record
// (cache and cookies in memory, nothing on disk), no spell checking, every
// download cancelled, the settings above.
QWebEngineProfile* private_web_profile(QObject* owner, bool web_storage);

// The settings of the file preview's pages, on top of the ones above: no
// script at all, local content reaches neither the web nor other files,
// no DNS prefetching, no hyperlink pings, no icons fetched, no navigation
// by a dropped file, no WebGL, no local storage.
void lock_down_preview_settings(QWebEngineSettings* settings);

// The file preview's profile, owned by `owner`: off the record with no
// HTTP cache, no spell checking, every download cancelled, the preview's
// settings and every request going through `requests` (which the caller
// keeps alive as long as the profile).
QWebEngineProfile* preview_web_profile(QObject* owner, QWebEngineUrlRequestInterceptor* requests);

}  // namespace mirvane::desktop
