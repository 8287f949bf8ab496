// The parameters of the agent daemon's `session.configure`: each setting
// given changes that setting of the session; an absent one (or null) leaves
// it as it is. The session id travels beside them as `session_id`.
#pragma once

#include "base/codec/codec.h"

#include <optional>
#include <string>

namespace zorbel {

struct ConfigureParams {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // "full", "edit", "ask" or "read_only", checked by the session handler.
  std::optional<std::string> access;
  std::optional<std::string> name;

  bool operator==(const ConfigureParams&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ConfigureParams", defaulted("model", &ConfigureParams::model).omit_if_none(),
                  defaulted("effort", &ConfigureParams::effort).omit_if_none(),
                  defaulted("access", &ConfigureParams::access).omit_if_none(),
                  defaulted("name", &ConfigureParams::name).omit_if_none());
  }
};

}  // namespace zorbel
