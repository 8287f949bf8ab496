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
    // Everything but the id may be left out (also at the end of the array
    // form); all five keys are written.
    return record("ModelInfo", required("id", &ModelInfo::id), defaulted("name", &ModelInfo::name),
                  defaulted("description", &ModelInfo::description),
                  defaulted("efforts", &ModelInfo::efforts),
                  defaulted("default", &ModelInfo::is_default));
  }
};

}  // namespace zorbel
