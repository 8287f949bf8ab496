// Test helpers for the card pictures: a picture checked by libxml2's
// parser, and rasterised by librsvg and by QtSvg.
#pragma once

#include <QImage>

#include <string>

namespace mirvane::testing {

// True when xmllint reads the document as well-formed XML.
bool well_formed_xml(const std::string& svg);

// The document drawn at its own size by rsvg-convert; a null image when it
// cannot be drawn.
QImage rsvg_image(const std::string& svg);

// The document drawn at its own size by QtSvg. Needs a GUI application.
QImage qt_svg_image(const std::string& svg);

// True when the two colours differ by at most `tolerance` in every channel.
bool near_colour(QRgb a, QRgb b, int tolerance = 24);

}  // namespace mirvane::testing
