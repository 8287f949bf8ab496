// Test support: an agent's model as its listing reports it, named by its id.
#pragma once

#include "desktop/composer/model_picker.h"

#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop::picker_testing {

inline zorbel::ModelInfo model(std::string id, std::vector<std::string> efforts = {}, bool is_default = false) {
  zorbel::ModelInfo m;
  m.id = id;
  m.name = id;
  m.efforts = std::move(efforts);
  m.is_default = is_default;
  return m;
}

}  // namespace mirvane::desktop::picker_testing
