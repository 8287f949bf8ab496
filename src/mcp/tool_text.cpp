/*
 * Builds the text, and for some tools the images, that a tool call returns from a service's JSON
 * reply. JSON is printed indented through a TextWriter; images are lifted out of the reply first,
 * and connector results made purely of text blocks are joined as plain text.
 */
#include "mcp/tool_text.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "mcp/tool_args.h"

namespace mirvane::mcp {

namespace codec = base::codec;

std::string pretty_json(const codec::Value& v) {
  codec::TextWriter w(codec::Style::indented);
  w.value(v);
  return w.take();
}

namespace {
std::string compact_json(const codec::Value& v) {
  codec::TextWriter w(codec::Style::compact);
  w.value(v);
  return w.take();
}
}  // namespace

ToolOutput reply_with_images(codec::Value reply) {
  ToolOutput out;
  // Taken out before printing, so the image data does not show up in the text as well. The member
  // goes even when it is no array.
  if (auto images = take_member(reply, "images"); images && images->is_array()) {
    for (const auto& img : images->as_array()) {
      if (!img.is_object()) continue;
      const auto* data = img.find("data");
      if (!data || !data->is_string() || data->as_string().empty()) continue;
      std::string mime = "image/png";
      if (const auto* m = img.find("mime_type"); m && m->is_string()) mime = m->as_string();
      else if (const auto* m2 = img.find("mimeType"); m2 && m2->is_string()) mime = m2->as_string();
      out.images.push_back({std::move(mime), data->as_string()});
    }
  }
  out.text = pretty_json(reply);
  return out;
}

std::string connector_result_text(const codec::Value& reply) {
  const codec::Value* data = reply.is_object() ? reply.find("data") : nullptr;
  if (data) {
    const codec::Value* content = data->is_object() ? data->find("content") : nullptr;
    if (content && content->is_array() && !content->as_array().empty()) {
      std::string joined;
      bool all_text = true;
      for (const auto& block : content->as_array()) {
        const auto* type = block.is_object() ? block.find("type") : nullptr;
        const auto* text = block.is_object() ? block.find("text") : nullptr;
        if (!type || !type->is_string() || type->as_string() != "text" || !text ||
            !text->is_string()) {
          // One block that is not text discards what was joined, and the whole `data` is printed
          // as JSON below.
          all_text = false;
          break;
        }
        // The address test adds the line feed even after empty first blocks: "" and "a" give a
        // line feed, then "a".
        if (!joined.empty() || &block != &content->as_array().front()) joined += "\n";
        joined += text->as_string();
      }
      if (all_text) return joined;
    }
  }
  codec::TextWriter w(codec::Style::indented);
  w.value(data ? *data : codec::Value());
  if (w.error()) return compact_json(reply);
  return w.take();
}

}  // namespace mirvane::mcp
