// SVG drawing reads no file but the one previewed: Qt's SVG renderer loads
// an <image> element's href from disk, so those that point anywhere but
// into the document itself (data: addresses, "#" references) are left out.
#pragma once

#include <QByteArray>

namespace mirvane::desktop {

// The document with such <image> elements (and what they hold) removed;
// text that is not well-formed XML comes back empty.
QByteArray svg_without_outside_images(const QByteArray& svg);

}  // namespace mirvane::desktop
