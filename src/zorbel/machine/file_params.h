// The parameters of the file methods `fs.read`, `fs.edit` and `fs.write`,
// which are also the arguments of the built-in tools `read`, `edit` and
// `write`. Each reads from a JSON object, or from an array holding one value
// per key in declaration order; unknown keys are skipped, a repeated key and
// a missing required key fail, null stands for an absent optional value.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorbel {

struct ReadParams {
  std::string path;
  std::optional<std::string> encoding;
  std::optional<uint64_t> offset;
  std::optional<uint64_t> limit;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ReadParams", required("path", &ReadParams::path),
                  optional("encoding", &ReadParams::encoding),
                  optional("offset", &ReadParams::offset), optional("limit", &ReadParams::limit));
  }
};

struct EditParams {
  std::string path;
  std::string old_text;
  std::string new_text;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("EditParams", required("path", &EditParams::path),
                  required("old_text", &EditParams::old_text),
                  required("new_text", &EditParams::new_text));
  }
};

struct WriteParams {
  std::string path;
  std::optional<std::string> content_base64;
  std::optional<std::string> content;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("WriteParams", required("path", &WriteParams::path),
                  optional("content_base64", &WriteParams::content_base64),
                  optional("content", &WriteParams::content));
  }
};

// Reads one record from a request's params; a failure carries `context`
// ("fs.read params", ...) over the reader's message.
template <class T>
mirvane::base::Result<T> decode_file_params(const mirvane::base::codec::Value& params,
                                            const char* context) {
  auto r = mirvane::base::codec::from_buffered<T>(params);
  if (!r) return std::move(r).error().context(context);
  return r;
}

}  // namespace zorbel
