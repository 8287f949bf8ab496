#include "zorbel/base_names.h"
#include "zorbel/machine/tool_call.h"

namespace zorbel {

mirvane::base::Result<ImageUpload> ImageUpload::from_json_value(codec::Value value) {
  return codec::from_value<ImageUpload>(std::move(value));
}

mirvane::base::Result<Call> Call::from_json_value(codec::Value value) {
  return codec::from_value<Call>(std::move(value));
}

}  // namespace zorbel
