// Pieces the card pictures and the card page share: markup escaping, the
// card palette and how computed numbers are written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mirvane::core {

// The text with "&", "<", ">", '"' and "'" written as entities ("&" first,
// so the entities added are not escaped again). Nothing else changes.
std::string escape_markup(std::string_view text);

// Palette colour k: eight colours, repeating.
std::string_view card_palette_colour(size_t k);

// A computed number with exactly one digit after the point ("52.0").
std::string svg_number(double x);

}  // namespace mirvane::core

namespace mirvane::core {

// One SVG element's start tag with its attributes in the order given;
// values are written as they are (callers escape texts from cards).
struct SvgAttr {
  std::string_view name;
  std::string value;
  SvgAttr(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  SvgAttr(std::string_view n, std::string_view v) : name(n), value(v) {}
  SvgAttr(std::string_view n, const char* v) : name(n), value(v) {}
};

// "<name a=\"v\" ...>" when `content` is given, then the content (already
// escaped) and the end tag; "<name a=\"v\" .../>" when it is not.
void append_svg_element(std::string& out, std::string_view name,
                        std::initializer_list<SvgAttr> attrs,
                        const std::string* content = nullptr);

// The root element's start tag and the frame: a rounded rectangle filling
// the whole `width` by `height` picture.
void append_svg_frame(std::string& out, int width, int height, std::string_view background);

}  // namespace mirvane::core
