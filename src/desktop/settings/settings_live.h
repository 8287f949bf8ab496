// Shared by the Settings entity's operation files: replies applied only
// while the entity lives, and one-member parameter objects.
#pragma once

#include "desktop/settings/settings.h"

#include <string>
#include <string_view>

namespace mirvane::desktop {

template <class T>
std::function<void(T)> Settings::live(std::function<void(Settings&, T)> apply) {
  return [weak = std::weak_ptr<Settings*>(self_), apply = std::move(apply)](T value) mutable {
    if (auto self = weak.lock()) apply(**self, std::move(value));
  };
}

// {key: value}.
inline base::codec::Value params_with(std::string_view key, base::codec::Value value) {
  base::codec::Value p = base::codec::Value::object();
  p.set(std::string(key), std::move(value));
  return p;
}

}  // namespace mirvane::desktop
