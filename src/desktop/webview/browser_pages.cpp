/*
 * Decides what a browser page may show: http and https addresses with a host anywhere, two blank
 * pages in frames only.
 */
#include "desktop/webview/browser_view.h"

namespace mirvane::desktop {

bool browser_may_show(const QUrl& url, bool main_frame) {
  const QString scheme = url.scheme().toLower();
  if ((scheme == "https" || scheme == "http") && !url.host().isEmpty()) return true;
  if (main_frame) return false;
  const QString text = url.toString();
  return text == "about:blank" || text == "about:srcdoc";
}

}  // namespace mirvane::desktop
