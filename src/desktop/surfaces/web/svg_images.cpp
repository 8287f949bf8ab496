/*
 * Streams the document token by token from an XML reader into a writer, so an element is removed
 * simply by not copying its tokens.
 */
#include "desktop/surfaces/web/svg_images.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace mirvane::desktop {

namespace {

bool inside_document(const QXmlStreamAttributes& attributes) {
  for (const QXmlStreamAttribute& a : attributes) {
    // Compares the local name, so xlink:href counts like plain href, and one outside target is
    // enough to reject the element.
    if (a.name() != QLatin1String("href")) continue;
    const QString target = a.value().toString().trimmed();
    if (!target.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) && !target.startsWith(QLatin1Char('#')))
      return false;
  }
  return true;
}

}  // namespace

QByteArray svg_without_outside_images(const QByteArray& svg) {
  QXmlStreamReader in(svg);
  QByteArray out;
  QXmlStreamWriter w(&out);
  // Depth inside a dropped element: 1 at its start, 2 within a child, 0 after its own end tag,
  // which is not written either.
  int skipping = 0;
  while (!in.atEnd()) {
    in.readNext();
    if (in.hasError()) return {};
    if (skipping > 0) {
      if (in.isStartElement()) ++skipping;
      if (in.isEndElement()) --skipping;
      continue;
    }
    if (in.isStartElement() && in.name() == QLatin1String("image") && !inside_document(in.attributes())) {
      skipping = 1;
      continue;
    }
    // Entities are never expanded from outside the document.
    if (in.tokenType() == QXmlStreamReader::EntityReference) continue;
    w.writeCurrentToken(in);
  }
  if (in.hasError()) return {};
  return out;
}

}  // namespace mirvane::desktop
