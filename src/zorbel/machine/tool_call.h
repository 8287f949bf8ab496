// The parameters of a `tools.call` request: one tool to run on an agent's
// behalf. They are read into a Call before anything runs; a reading error
// fails the request and no tool starts.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <optional>
#include <string>

namespace zorbel {

// Where the tool uploads the images it produces.
struct ImageUpload {
  std::string url;

  bool operator==(const ImageUpload&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ImageUpload", required("url", &ImageUpload::url));
  }
  static mirvane::base::Result<ImageUpload> from_json_value(mirvane::base::codec::Value value);
};

struct Call {
  std::string name;
  // The tool's arguments exactly as received; null counts as given.
  mirvane::base::codec::Value arguments;
  bool approvals = false;
  // The calling agent session.
  std::string session;
  bool images = false;
  std::optional<std::string> app_name;
  std::optional<std::string> turn;
  std::optional<ImageUpload> image_upload;

  bool operator==(const Call&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Call", required("name", &Call::name), required("arguments", &Call::arguments),
                  defaulted("approvals", &Call::approvals), defaulted("session", &Call::session),
                  defaulted("images", &Call::images),
                  defaulted("app_name", &Call::app_name).omit_if_none(),
                  defaulted("turn", &Call::turn).omit_if_none(),
                  defaulted("image_upload", &Call::image_upload).omit_if_none());
  }
  // Either shape; the error text is the reader's, without context (the
  // caller adds "tools.call params").
  static mirvane::base::Result<Call> from_json_value(mirvane::base::codec::Value value);
};

}  // namespace zorbel
