/*
 * Flattens the nested JSON of a tool result into a list of texts and a list of images by recursive
 * descent. Both lists are filled in the order the walk meets the blocks, through references handed
 * down the recursion. Image blocks pass through one filter for type, size and encoding; the texts
 * are then joined and cut to a byte limit. A separate check looks for known refusal phrases in
 * error text.
 */
#include "zorbel/agents/tool_content.h"

#include "zorbel/text.h"

#include <algorithm>
#include <cctype>

namespace zorbel {
namespace {

bool allowed_image_mime(std::string_view mime) {
  return mime == "image/png" || mime == "image/jpeg" || mime == "image/gif" ||
         mime == "image/webp";
}

// Standard or URL-safe base64, padding optional, no white space inside.
bool looks_like_base64(std::string_view s) {
  if (s.empty()) return false;
  std::size_t pad = 0;
  while (!s.empty() && s.back() == '=') {
    s.remove_suffix(1);
    ++pad;
  }
  if (pad > 2) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '-' ||
          c == '_'))
      return false;
  // Four characters carry three bytes, so a remainder of 1 cannot occur: "QUJD" (4) and "QUI=" (3
  // + 1) pass, while five characters fail.
  return (s.size() + pad) % 4 != 1;
}

void add_image(std::string mime, std::string data, std::vector<ToolImage>& images) {
  // A link, an SVG or text posing as an image is not an image we can show:
  // dropping it beats storing it under a made-up PNG type.
  if (!allowed_image_mime(mime)) return;
  // The size test comes before the base64 scan, so oversized data is never scanned: it leaves an
  // entry with its type, empty data and the omitted flag set. The limit counts encoded characters,
  // not decoded bytes.
  if (data.size() > kToolImageDataLimit) {
    images.push_back(ToolImage{std::move(mime), "", true});
    return;
  }
  if (!looks_like_base64(data)) return;
  images.push_back(ToolImage{std::move(mime), std::move(data), false});
}

void image_rules(const Value& obj, std::vector<ToolImage>& images) {
  if (const std::string* data = json_str(obj, "data")) {
    std::string mime = "image/png";
    // A present "mimeType" shuts out "mime_type" even when it is not a string; the type then stays
    // image/png.
    if (const Value* m = codec::member(obj, "mimeType")) {
      if (m->is_string()) mime = m->as_string();
    } else if (const std::string* m2 = json_str(obj, "mime_type")) {
      mime = *m2;
    }
    add_image(std::move(mime), *data, images);
    return;
  }
  if (const Value* source = codec::member(obj, "source")) {
    if (const std::string* data = json_str(*source, "data")) {
      const std::string* mt = json_str(*source, "media_type");
      add_image(mt ? *mt : "image/png", *data, images);
      return;
    }
  }
  const Value* url = codec::member(obj, "imageUrl");
  if (!url) url = codec::member(obj, "image_url");
  if (url && url->is_string()) {
    const auto& u = url->as_string();
    if (u.size() >= 5 && u.compare(0, 5, "data:") == 0) {
      auto rest = std::string_view(u).substr(5);
      // For "data:image/webp;base64,UklG" the marker is found at 10 in the rest: the ten
      // characters before it are the type, and the data starts 8 further on, after the marker.
      auto cut = rest.find(";base64,");
      if (cut == std::string_view::npos) return;
      add_image(std::string(rest.substr(0, cut)), std::string(rest.substr(cut + 8)), images);
    }
  }
}

}  // namespace

void collect_tool_content(const Value& value, std::vector<std::string>& texts,
                          std::vector<ToolImage>& images) {
  switch (value.type()) {
    case codec::Type::Null:
      return;
    case codec::Type::String: {
      const auto& s = value.as_string();
      // An empty bare string adds nothing, whereas an empty text block below is kept as an empty
      // line.
      if (!s.empty()) texts.push_back(s);
      return;
    }
    case codec::Type::Array:
      for (const auto& v : value.as_array()) collect_tool_content(v, texts, images);
      return;
    case codec::Type::Object:

      break;
    default:
      texts.push_back(json_compact(value));
      return;
  }
  if (const std::string* type = json_str(value, "type")) {
    if (*type == "text" || *type == "inputText" || *type == "input_text") {
      if (const std::string* t = json_str(value, "text")) texts.push_back(*t);
      return;
    }
    if (*type == "image" || *type == "inputImage" || *type == "input_image") {
      image_rules(value, images);
      return;
    }
    if (*type == "resource") {
      collect_tool_content(json_or_null(value, "resource"), texts, images);
      return;
    }
    if (*type == "resource_link") {
      if (const std::string* uri = json_str(value, "uri")) texts.push_back(*uri);
      return;
    }
  }
  // Reached by objects without a type and by unknown types. "content" wins over "contentItems",
  // and both over "text"; an object with none of them is kept whole as JSON.
  if (const Value* c = codec::member(value, "content")) return collect_tool_content(*c, texts, images);
  if (const Value* c = codec::member(value, "contentItems"))
    return collect_tool_content(*c, texts, images);
  if (const std::string* t = json_str(value, "text")) {
    texts.push_back(*t);
    return;
  }
  texts.push_back(json_compact(value));
}

std::string truncate_tool_output(std::string text, std::uint64_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = utf8_floor_boundary(text, static_cast<std::size_t>(limit));
  // Counted from the actual cut, not from the limit, so bytes of a split character are included.
  // The marker comes on top, so the result can be longer than the limit.
  std::size_t removed = text.size() - cut;
  text.resize(cut);
  text += "\xE2\x80\xA6 [" + std::to_string(removed) + " bytes truncated]";
  return text;
}

ToolOutput tool_result_text_and_images(const Value& value, std::uint64_t limit) {
  std::vector<std::string> texts;
  ToolOutput out;
  collect_tool_content(value, texts, out.images);
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined.push_back('\n');
    joined += texts[i];
  }
  out.text = truncate_tool_output(std::move(joined), limit);
  return out;
}

bool api_key_rejected(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The phrases must be written in lower case, because they are compared with a lowered copy.
  auto has = [&](std::string_view s) { return lower.find(s) != std::string::npos; };
  return has("credit balance is too low") ||
         (has("connectors are disabled because") && has("auth source")) ||
         has("invalid api key") || has("invalid x-api-key");
}

}  // namespace zorbel
