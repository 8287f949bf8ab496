// One model of an agent's model list (the `agents.models` reply).
#pragma once

#include "base/codec/codec.h"

#include <string>
#include <vector>

namespace zorbel {

struct ModelInfo {
  std::string id;
  std::string name;
  std::string description;
  // The reasoning efforts the model accepts.
  std::vector<std::string> efforts;
  // The agent's default model.
  bool is_default = false;

  bool operator==(const ModelInfo&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ModelInfo", required("id", &ModelInfo::id), required("name", &ModelInfo::name),
                  required("description", &ModelInfo::description),
                  required("efforts", &ModelInfo::efforts),
                  required("default", &ModelInfo::is_default));
  }
};

}  // namespace zorbel
