/*
 * Builds the profiles that web views run on and sets their limits. Both kinds start in
 * off_the_record, which keeps cookies off the disk and cancels downloads, and then differ in
 * cache, settings and the request interceptor that only the preview has. The limits are set on the
 * profile, so pages made on it start with them.
 */
#include "desktop/webengine/web_settings.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace mirvane::desktop {

void lock_down_web_settings(QWebEngineSettings* s, bool web_storage) {
  // A file:// page reads no other local file; it may load web libraries
  // and map tiles.
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  // The one setting left to the caller: the browser view passes true, the card page and the
  // preview false.
  s->setAttribute(QWebEngineSettings::LocalStorageEnabled, web_storage);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
  s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  // Keeps WebRTC to public network interfaces, so a page does not learn the machine's local
  // addresses through it.
  s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
  // An https page may not run scripts fetched over plain http.
  s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
  s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
}

namespace {

// No storage name: off the record.
QWebEngineProfile* off_the_record(QObject* owner, QWebEngineProfile::HttpCacheType cache) {
  // `owner` deletes the profile with its other children, so a page on this profile has to be gone
  // by then.
  auto* profile = new QWebEngineProfile(owner);
  profile->setHttpCacheType(cache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setSpellCheckEnabled(false);
  // The profile is also the context object, so the handler stays connected for as long as the
  // profile exists.
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
  return profile;
}

}  // namespace

QWebEngineProfile* private_web_profile(QObject* owner, bool web_storage) {
  QWebEngineProfile* profile = off_the_record(owner, QWebEngineProfile::MemoryHttpCache);
  lock_down_web_settings(profile->settings(), web_storage);
  return profile;
}

void lock_down_preview_settings(QWebEngineSettings* s) {
  // Has to run first: it turns LocalContentCanAccessRemoteUrls on, and the lines below turn it off
  // again for the preview.
  lock_down_web_settings(s, false);
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
  s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
  s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
  s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
  s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
}

QWebEngineProfile* preview_web_profile(QObject* owner, QWebEngineUrlRequestInterceptor* requests) {
  QWebEngineProfile* profile = off_the_record(owner, QWebEngineProfile::NoCache);
  // Set before the profile is handed out, so no page can be made on it and send a request ahead of
  // the rule.
  profile->setUrlRequestInterceptor(requests);
  lock_down_preview_settings(profile->settings());
  return profile;
}

}  // namespace mirvane::desktop
