/*
 * Lets a profile's request through only for the allowed file as top page or for a data: image, and
 * blocks the rest.
 */
#include "desktop/webengine/file_only_requests.h"

namespace mirvane::desktop {

bool FileOnlyRequests::allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type) const {
  // Before allow_only is called allowed_ is empty, which is no local file, so no top page passes.
  if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
    return allowed_.isLocalFile() && url.isLocalFile() && url.host().isEmpty() &&
           url.toLocalFile() == allowed_.toLocalFile();
  // What the document carries in itself.
  return url.scheme() == QLatin1String("data") && type == QWebEngineUrlRequestInfo::ResourceTypeImage;
}

void FileOnlyRequests::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!allows(info.requestUrl(), info.resourceType())) info.block(true);
}

}  // namespace mirvane::desktop
