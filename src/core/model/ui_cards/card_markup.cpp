/*
 * Builds SVG text by appending to a string the caller owns, with helpers for escaping, colours and
 * numbers. The frame must be appended first, since it opens the root element; further elements
 * follow, and the caller closes the root.
 */
#include "core/model/ui_cards/card_markup.h"

#include "base/markup_escape.h"

#include <array>

#include <fmt/format.h>

namespace mirvane::core {

std::string escape_markup(std::string_view text) { return base::escape_markup(text); }

std::string_view card_palette_colour(size_t k) {
  static constexpr std::array<std::string_view, 8> kPalette = {
      "#3b82f6", "#10b981", "#f59e0b", "#ef4444", "#8b5cf6", "#06b6d4", "#ec4899", "#84cc16"};
  // The remainder keeps k in range: k = 9 gives 9 % 8 = 1, "#10b981".
  return kPalette[k % kPalette.size()];
}

std::string svg_number(double x) { return fmt::format("{:.1f}", x); }

}  // namespace mirvane::core

namespace mirvane::core {

void append_svg_element(std::string& out, std::string_view name,
                        std::initializer_list<SvgAttr> attrs, const std::string* content) {
  out += '<';
  out += name;
  for (const SvgAttr& a : attrs) {
    out += ' ';
    out += a.name;
    out += "=\"";
    out += a.value;
    out += '"';
  }
  // A null pointer, not an empty string, asks for the self-closing form; empty content still gets
  // an end tag.
  if (!content) {
    out += "/>";
    return;
  }
  out += '>';
  out += *content;
  out += "</";
  out += name;
  out += '>';
}

void append_svg_frame(std::string& out, int width, int height, std::string_view background) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\">";
  append_svg_element(out, "rect", {{"width", w}, {"height", h}, {"rx", "10"},
                                   {"fill", escape_markup(background)}});
}

}  // namespace mirvane::core
