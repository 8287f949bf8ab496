// An image in a tool's result, the element of `images` of a `tool_end`
// event. `data` is the image's bytes as base64 text, kept as it arrived.
#pragma once

#include "base/codec/codec.h"

#include <string>

namespace zorbel {

struct ToolImage {
  std::string mime_type;
  std::string data;
  // True when the image data was left out of the result.
  bool omitted = false;

  bool operator==(const ToolImage&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ToolImage", required("mime_type", &ToolImage::mime_type),
                  defaulted("data", &ToolImage::data),
                  defaulted("omitted", &ToolImage::omitted).omit_if_false());
  }
};

}  // namespace zorbel
